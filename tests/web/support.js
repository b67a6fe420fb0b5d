'use strict';
// What the web tests and tools/measure-web share: where the builds are, the
// WebAssembly engine loaded in Node, the native program's serve replies, the
// data files' requests, the page's server and Chromium, and a merge rule of
// their own to check the page's moves against.

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const ROOT = path.resolve(__dirname, '..', '..');
// The page and its engine (`cmake --workflow --preset wasm`), and the native
// program (`cmake --workflow --preset release`), unless the environment says.
const WEB_DIR = path.resolve(process.env.TESSMARIN_WEB_DIR || path.join(ROOT, 'build/wasm/web'));
const PROGRAM = path.resolve(
    process.env.TESSMARIN_PROGRAM || path.join(ROOT, 'build/release/tessmarin2048'),
);
const DATA_DIR = path.join(ROOT, 'tests/data');
const CHROMIUM = process.env.TESSMARIN_CHROMIUM || '/usr/bin/chromium';

const { BUILDS, moduleOptions, lineReplier, startStrong } = require(
    path.join(ROOT, 'web/engine-line.js'),
);

// The engine of a WebAssembly build ('single' or 'threads') in this Node
// process: a function from a request line to the contract engine's reply
// line, with `strong`, the same for the strong engine, `engine`, the module,
// and `close`, which ends the threaded build's workers (without it they keep
// Node running). The threaded build's module is made for `threads` threads.
// The module gets the .wasm bytes from here, so it never asks Node's fetch for
// them (which emscripten 3.1.6's loader cannot use with a file path).
async function loadEngine(webDir = WEB_DIR, { build = 'single', threads = 1 } = {}) {
    const script = path.join(webDir, `${BUILDS[build]}.js`);
    const createEngine = require(script);
    const wasmBinary = fs.readFileSync(path.join(webDir, `${BUILDS[build]}.wasm`));
    const engine = await createEngine({
        wasmBinary,
        ...moduleOptions(build, { threads, scriptUrl: script }),
    });
    const reply = lineReplier(engine);
    reply.strong = lineReplier(engine, 'strong');
    reply.engine = engine;
    reply.close = () => engine.PThread?.terminateAllThreads();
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

// Starts tools/serve-web on a free port of 127.0.0.1 for `webDir`, sending the
// isolation headers unless `isolated` is false; resolves with its address and
// a function that stops it.
function startServer(webDir = WEB_DIR, { isolated = true } = {}) {
    const args = [path.join(ROOT, 'tools/serve-web'), '--port', '0', '--folder', webDir];
    if (!isolated) args.push('--no-isolation');
    const child = spawn('python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolve, reject) => {
        const lines = readline.createInterface({ input: child.stdout });
        child.once('exit', (code) => reject(new Error(`tools/serve-web ended with ${code}`)));
        child.once('error', reject);
        lines.once('line', (line) => {
            const match = /at (http:\/\/\S+) /.exec(line);
            if (!match) {
                reject(new Error(`tools/serve-web said: ${line}`));
                return;
            }
            resolve({
                url: match[1],
                close: () =>
                    new Promise((done) => {
                        child.removeAllListeners('exit');
                        child.once('exit', () => done());
                        child.kill('SIGINT');
                    }),
            });
        });
    });
}

// Debian's Chromium without a screen, driven by playwright-core (installed by
// `npm ci` in this folder). Its sandbox refuses to start as root, so only root
// goes without it.
async function launchChromium() {
    const { chromium } = require('playwright-core');
    const asRoot = process.getuid?.() === 0;
    return chromium.launch({
        executablePath: CHROMIUM,
        chromiumSandbox: !asRoot,
        args: [
            '--headless',
            ...(asRoot ? ['--no-sandbox'] : []),
            '--disable-gpu',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
        ],
    });
}

// The merge rule, written apart from the page's own (web/game.js) so that each
// checks the other: the board is turned so that the move goes left, each row
// slides left, and the board is turned back.
const DIRECTIONS = ['UP', 'DOWN', 'LEFT', 'RIGHT'];
const MAX_TILE = 32768;

function transpose(board) {
    return board.map((_, k) => board[4 * (k % 4) + Math.floor(k / 4)]);
}

function mirror(board) {
    return board.map((_, k) => board[4 * Math.floor(k / 4) + (3 - (k % 4))]);
}

const TURNS = {
    LEFT: [(b) => b, (b) => b],
    RIGHT: [mirror, mirror],
    UP: [transpose, transpose],
    DOWN: [(b) => mirror(transpose(b)), (b) => transpose(mirror(b))],
};

// `board` after `direction`, before any new tile, with the points it scores.
function referenceMove(board, direction) {
    const [turn, back] = TURNS[direction];
    const turned = turn(board);
    const out = [];
    let points = 0;
    for (let r = 0; r < 4; r += 1) {
        const row = turned.slice(4 * r, 4 * r + 4).filter((v) => v !== 0);
        const slid = [];
        while (row.length > 0) {
            const first = row.shift();
            if (row[0] === first) {
                row.shift();
                const merged = first === MAX_TILE ? MAX_TILE : 2 * first;
                points += merged;
                slid.push(merged);
            } else {
                slid.push(first);
            }
        }
        out.push(...slid, ...new Array(4 - slid.length).fill(0));
    }
    return { board: back(out), points };
}

function referenceLegalMoves(board) {
    return DIRECTIONS.filter((d) => referenceMove(board, d).board.some((v, k) => v !== board[k]));
}

// Chromium's DOM board: the sixteen cells' text, 0 for an empty cell.
async function readBoard(page) {
    return page.$$eval('#board .cell', (cells) =>
        cells.map((cell) => (cell.textContent === '' ? 0 : Number(cell.textContent))),
    );
}

// Turns a count shown with thousands separators into a number.
async function readCount(page, id) {
    return Number((await page.textContent(`#${id}`)).replace(/,/g, ''));
}

module.exports = {
    ROOT,
    startStrong,
    WEB_DIR,
    PROGRAM,
    DIRECTIONS,
    loadEngine,
    nativeReplies,
    withoutElapsed,
    readEntries,
    suitePositions,
    startServer,
    launchChromium,
    referenceMove,
    referenceLegalMoves,
    readBoard,
    readCount,
};
