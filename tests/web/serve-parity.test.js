'use strict';
// The WebAssembly engine and the native program (`tessmarin2048 --serve
// --use-p2`, as the page's engine is started) answer the same lines with the
// same bytes: search replies with their node and table-hit counts and scores
// (all but the elapsed microseconds), in both rules, and every refusal.

const assert = require('node:assert/strict');
const test = require('node:test');

const { loadEngine, nativeReplies, readEntries, suitePositions, withoutElapsed } =
    require('./support');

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
];

// Every position of the data files searched to its depth cap, as the 2s-only
// game (p2 = 1, as the files have it) and as the standard game; the longest
// search (more than ten million chance nodes) only in the first.
function searchRequests() {
    const all = [...readEntries('search-vectors.txt'), ...readEntries('bench-positions.txt')];
    const standard = suitePositions().map((e) => e.request.replace(/^S\|1\|/, 'S|0.9|'));
    return [...all.map((e) => e.request), ...standard];
}

test('the WebAssembly engine answers as the native program', async (t) => {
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
});
