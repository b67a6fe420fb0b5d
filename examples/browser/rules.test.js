'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { slideLine, applyMove, legalMoves, checkMoveResult } = require('./rules');
const { parseSolveReply, ProtocolError } = require('./engine');

test('a line slides toward index 0 and equal neighbours merge once, pairing from there', () => {
    const cases = [
        [[0, 0, 0, 0], [0, 0, 0, 0], 0],
        [[0, 2, 0, 2], [4, 0, 0, 0], 4],
        [[2, 2, 2, 0], [4, 2, 0, 0], 4],
        [[2, 2, 2, 2], [4, 4, 0, 0], 8],
        [[4, 2, 2, 0], [4, 4, 0, 0], 4],
        [[2, 2, 4, 4], [4, 8, 0, 0], 12],
        [[2, 4, 8, 16], [2, 4, 8, 16], 0],
        [[32768, 32768, 0, 0], [65536, 0, 0, 0], 65536],
    ];
    for (const [line, want, gained] of cases) {
        assert.deepEqual(slideLine(line), { line: want, gained }, `line ${line}`);
    }
});

test('each direction slides toward its own side', () => {
    // 2 2 0 0 / 0 0 0 0 / 0 0 0 0 / 4 0 0 4
    const board = [2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 4];
    const want = {
        UP: [2, 2, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
        DOWN: [0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 2, 0, 4],
        LEFT: [4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0],
        RIGHT: [0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8],
    };
    for (const [direction, after] of Object.entries(want)) {
        assert.deepEqual(applyMove(board, direction).board, after, direction);
    }
    const stuck = [2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 4, 2, 4, 2];
    assert.deepEqual(legalMoves(stuck), []);
    assert.deepEqual(legalMoves([2, 4, 8, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), ['DOWN']);
});

test('the page may add one 2 or 4 in an empty cell, and nothing when no tile is due', () => {
    const expected = [4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8];
    const withTile = (cell, value) => expected.map((v, k) => (k === cell ? value : v));
    const cases = [
        [withTile(5, 2), true, null],
        [withTile(5, 4), true, null],
        [expected, true, 'no new tile appeared'],
        [expected, false, null],
        [withTile(5, 2), false, 'a new tile appeared in cell 5'],
        [withTile(5, 8), true, 'new tile 8 in cell 5 is neither 2 nor 4'],
        [withTile(0, 8), true, 'cell 0 shows 8 where the merge rule gives 4'],
        [withTile(0, 0), true, 'cell 0 shows 0 where the merge rule gives 4'],
        [
            withTile(5, 2).map((v, k) => (k === 6 ? 2 : v)),
            true,
            '2 new tiles appeared (cells 5, 6)',
        ],
    ];
    for (const [shown, spawnExpected, want] of cases) {
        assert.equal(checkMoveResult(expected, shown, spawnExpected), want, `${shown}`);
    }
});

test('solve replies are parsed strictly', () => {
    assert.deepEqual(
        parseSolveReply('R|LEFT|5|1234|56|19876|UP:X,DOWN:-1.500000,LEFT:2.000000,RIGHT:X'),
        {
            move: 'LEFT',
            depth: 5,
            nodes: 1234,
            ttHits: 56,
            elapsedUs: 19876,
            scores: { UP: null, DOWN: -1.5, LEFT: 2, RIGHT: null },
        },
    );
    const bad = [
        'E|protocol',
        'R|LEFT|5|1|1|1',
        'R|left|5|1|1|1|UP:X,DOWN:X,LEFT:X,RIGHT:X',
        'R|LEFT|-5|1|1|1|UP:X,DOWN:X,LEFT:X,RIGHT:X',
        'R|LEFT|5|1|1|1|DOWN:X,UP:X,LEFT:X,RIGHT:X',
        'R|LEFT|5|1|1|1|UP:X,DOWN:X,LEFT:1.5,RIGHT:X',
        'R|LEFT|5|1|1|1|UP:X,DOWN:X,LEFT:X,RIGHT:X,NONE:X',
    ];
    for (const line of bad) assert.throws(() => parseSolveReply(line), ProtocolError, line);
});
