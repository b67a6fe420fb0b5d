'use strict';
// The WebAssembly engines and the native program answer the same lines with
// the same bytes: the contract's engine as `tessmarin2048 --serve --use-p2`,
// its search replies with their node and table-hit counts and scores (all but
// the elapsed microseconds), in both rules, and every refusal; the strong
// engine, under a budget in work, as `--serve --use-p2 --strong --hash 32
// --nodes N` over whole games.

const assert = require('node:assert/strict');
const path = require('node:path');
const test = require('node:test');

const {
    ROOT,
    loadEngine,
    nativeReplies,
    readEntries,
    startStrong,
    suitePositions,
    withoutElapsed,
} = require('./support');

const { Game, parseReply } = require(path.join(ROOT, 'web/game.js'));

// The strong engine's table in the page (PAGE_HASH_MIB in src/wasm/engine.cpp).
const PAGE_HASH_MIB = 32;
// The budget in work of the strong engine's games: small, so that they are short.
const STRONG_NODES = 30000;

const BOARD = '2,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0';

// Lines that each draw an E reply or another fixed answer, a check each.
const MALFORMED = [
    '',
    '   \t',
    'quit',
    'PING|x',
    '\u00a0PING\u3000',
    'R|1|100|' + BOARD,
    'S',
    'S| 0.9|100|0',
    'S|abc|100|' + BOARD,
    'S|nan|100|' + BOARD,
    'S|-0.1|100|' + BOARD,
    'S|1.0000001|100|' + BOARD,
    'S|0.9',
    'S|0.9|-5|0',
    'S|0.9|1.5|0',
    'S|0.9|18446744073709551616|' + BOARD,
    'S|0.9|100',
    'S|0.9|100|2,2,x',
    'S|0.9|100|2,2,2',
    'S|0.9|100|2,2,,0,0,0,0,0,0,0,0,0,0,0,0,0',
    'S|0.9|100|2,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,',
    'S|0.9|100|4294967296,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0',
    'S|0.9|100|0,0,0,0,65536,0,0,0,0,0,0,0,0,0,0,3',
    'S|0.9|100|0,0,3,0,65536,0,0,0,0,0,0,0,0,0,0,0',
    'S|0.9|100|2|4',
    'S|0.9|100|2,4\u0000,0,0,0,0,0,0,0,0,0,0,0,0,0,0',
    'S|1|100|2,4,8,16,0,0,0,0,0,0,0,0,0,0,0,0',
    'S|0.9|0|0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0',
    'NEW',
];

// Every position of the data files searched to its depth cap, as the 2s-only
// game (p2 = 1, as the files have it) and as the standard game; the longest
// search (more than ten million chance nodes) only in the first.
function searchRequests() {
    const all = [...readEntries('search-vectors.txt'), ...readEntries('bench-positions.txt')];
    const standard = suitePositions().map((e) => e.request.replace(/^S\|1\|/, 'S|0.9|'));
    return [...all.map((e) => e.request), ...standard];
}

// Games played by `reply` (the strong engine) from their first move, `moves`
// moves each or to their end, with NEW before each game but the first: the
// standard game, then the 2s-only one, then the standard one again, which
// clears the table twice over (its rule changes too). Returns the lines sent
// and the replies.
function strongGames(reply, moves) {
    const lines = [];
    const replies = [];
    const send = (line) => {
        lines.push(line);
        replies.push(reply(line));
        return replies.at(-1);
    };
    for (const [n, [rules, seed]] of [['standard', 3], ['twos', 4], ['standard', 5]].entries()) {
        if (n > 0) assert.equal(send('NEW'), 'NEW|OK\n');
        const game = new Game(rules, seed);
        while (game.moves < moves && !game.over) {
            const answer = parseReply(send(game.request(100)));
            assert.equal(answer.kind, 'R', lines.at(-1));
            game.play(answer.move);
        }
    }
    return { lines, replies };
}

test('the WebAssembly engines answer as the native program', async (t) => {
    const reply = await loadEngine();

    await t.test('every search, in both rules, byte for byte but the time', () => {
        const lines = searchRequests();
        const expected = nativeReplies(lines).map(withoutElapsed);
        assert.ok(expected.every((r) => r.startsWith('R|')));
        lines.forEach((line, i) => assert.equal(withoutElapsed(reply(line)), expected[i], line));
    });

    await t.test('every malformed request with the same E line, and PING, QUIT', () => {
        const lines = [...MALFORMED, 'PING', 'QUIT'];
        const expected = nativeReplies(lines).map(withoutElapsed);
        assert.ok(expected.filter((r) => r.startsWith('E|')).length >= 20);
        lines.forEach((line, i) => {
            assert.equal(withoutElapsed(reply(line)), expected[i], JSON.stringify(line));
        });
    });

    await t.test("the strong engine plays games as --strong with the page's table", () => {
        assert.equal(startStrong(reply.engine, { threads: 1, nodes: STRONG_NODES }), 1);
        const { lines, replies } = strongGames(reply.strong, 80);
        const args = ['--use-p2', '--strong', '--hash', `${PAGE_HASH_MIB}`];
        const expected = nativeReplies(lines, [...args, '--nodes', `${STRONG_NODES}`]);
        lines.forEach((line, i) => {
            assert.equal(withoutElapsed(replies[i]), withoutElapsed(expected[i]), `${i}: ${line}`);
        });
    });
});
