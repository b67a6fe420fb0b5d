'use strict';
// What the web tests share: where the builds are, the WebAssembly engine
// loaded in Node, the native program's serve replies and the data files'
// requests.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
// The page and its engine (`cmake --workflow --preset wasm`), and the native
// program (`cmake --workflow --preset release`), unless the environment says.
const WEB_DIR = path.resolve(process.env.TESSMARIN_WEB_DIR || path.join(ROOT, 'build/wasm/web'));
const PROGRAM = path.resolve(
    process.env.TESSMARIN_PROGRAM || path.join(ROOT, 'build/release/tessmarin2048'),
);
const DATA_DIR = path.join(ROOT, 'tests/data');

const { lineReplier } = require(path.join(ROOT, 'web/engine-line.js'));

// The engine of the WebAssembly build in this Node process: a function from a
// request line to the reply line. The module gets the .wasm bytes from here,
// so it never asks Node's fetch for them (which emscripten 3.1.6's loader
// cannot use with a file path).
async function loadEngine(webDir = WEB_DIR) {
    const createEngine = require(path.join(webDir, 'tessmarin-engine.js'));
    const wasmBinary = fs.readFileSync(path.join(webDir, 'tessmarin-engine.wasm'));
    const engine = await createEngine({ wasmBinary });
    const reply = lineReplier(engine);
    reply.engine = engine;
    return reply;
}

// The native program's replies to `lines` sent to `--serve` with `args`, one
// per line, without the READY line. The program must answer every line.
function nativeReplies(lines, args = ['--use-p2'], env = {}) {
    const result = spawnSync(PROGRAM, ['--serve', ...args], {
        input: `${lines.join('\n')}\n`,
        env: { ...process.env, ...env },
        maxBuffer: 64 << 20,
        timeout: 30 * 60 * 1000,
    });
    if (result.error) throw result.error;
    assert.equal(result.status, 0, `${PROGRAM} --serve failed: ${result.stderr}`);
    const replies = result.stdout.toString('utf8').split(/(?<=\n)/);
    assert.equal(replies.shift(), 'READY|Tessmarin-P1\n');
    assert.equal(replies.length, lines.length, 'the program did not answer every line');
    return replies;
}

// An R reply with its elapsed microseconds (field 5) replaced by *, the one
// field that differs from run to run; any other line as it is.
function withoutElapsed(reply) {
    const fields = reply.split('|');
    if (fields[0] === 'R' && fields.length === 7) fields[5] = '*';
    return fields.join('|');
}

// The entries of a data file (tests/data): { name, request, reply } from its
// "= NAME" lines, request lines and, where the file fixes one, reply lines.
function readEntries(fileName) {
    const entries = [];
    let name = null;
    for (const line of fs.readFileSync(path.join(DATA_DIR, fileName), 'utf8').split('\n')) {
        if (line.startsWith('= ')) {
            name = line.slice(2);
        } else if (line.startsWith('S|')) {
            entries.push({ name, request: line, reply: null });
        } else if (line.startsWith('R|')) {
            entries.at(-1).reply = line;
        }
    }
    return entries;
}

// The search benchmark's suite (bench/search_bench.cpp): the search vectors
// and the benchmark positions, less the vectors that count more than ten
// million chance nodes.
const SUITE_NODE_LIMIT = 10000000;
function suitePositions() {
    const all = [...readEntries('search-vectors.txt'), ...readEntries('bench-positions.txt')];
    return all.filter((e) => e.reply === null || Number(e.reply.split('|')[3]) <= SUITE_NODE_LIMIT);
}

module.exports = {
    ROOT,
    WEB_DIR,
    PROGRAM,
    loadEngine,
    nativeReplies,
    withoutElapsed,
    readEntries,
    suitePositions,
};
