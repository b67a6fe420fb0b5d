'use strict';
// The page's game (web/game.js): the merge rule, the new tiles, the seeded
// games and the engine's lines, without a browser.

const assert = require('node:assert/strict');
const test = require('node:test');
const path = require('node:path');

const { ROOT, DIRECTIONS, referenceMove } = require('./support');

const game = require(path.join(ROOT, 'web/game.js'));

// A board from four rows written top row first.
const rows = (...r) => r.flat();

test('a move slides and merges each tile once, pairing from the far side', () => {
    const cases = [
        // [row before, direction, row after, points]
        ['pairs from the left', [2, 2, 2, 2], 'LEFT', [4, 4, 0, 0], 8],
        ['a merged tile does not merge again', [2, 2, 4, 0], 'LEFT', [4, 4, 0, 0], 4],
        ['three equal tiles: the far pair merges', [2, 2, 2, 0], 'RIGHT', [0, 0, 2, 4], 4],
        ['gaps close up', [0, 2, 0, 2], 'LEFT', [4, 0, 0, 0], 4],
        ['unequal tiles only slide', [0, 4, 0, 2], 'RIGHT', [0, 0, 4, 2], 0],
        ['two 32768s make one 32768', [32768, 32768, 2, 2], 'LEFT', [32768, 4, 0, 0], 32772],
    ];
    for (const [name, before, direction, after, points] of cases) {
        const board = rows(before, [0, 0, 0, 0], [0, 0, 0, 0], before);
        const result = game.slide(board, direction);
        assert.deepEqual(result.board, rows(after, [0, 0, 0, 0], [0, 0, 0, 0], after), name);
        assert.equal(result.points, 2 * points, name);
    }
    // Columns: UP pairs from the top, DOWN from the bottom.
    const column = (a, b, c, d) => rows([a, 0, 0, 0], [b, 0, 0, 0], [c, 0, 0, 0], [d, 0, 0, 0]);
    assert.deepEqual(game.slide(column(2, 2, 2, 0), 'UP').board, column(4, 2, 0, 0));
    assert.deepEqual(game.slide(column(2, 2, 2, 0), 'DOWN').board, column(0, 0, 2, 4));
});

test('the page rule agrees with a rule written another way on many boards', () => {
    const random = game.seededRandom(1);
    const values = [0, 0, 0, 2, 2, 4, 4, 8, 16, 32768];
    for (let n = 0; n < 2000; n += 1) {
        const board = Array.from({ length: 16 }, () => values[Math.floor(random() * 10)]);
        for (const direction of DIRECTIONS) {
            const mine = game.slide(board, direction);
            const theirs = referenceMove(board, direction);
            assert.deepEqual(mine.board, theirs.board, `${board} ${direction}`);
            assert.equal(mine.points, theirs.points, `${board} ${direction}`);
            assert.equal(mine.changed, theirs.board.some((v, k) => v !== board[k]));
        }
    }
});

test('a seed gives the same game for the same moves, and the rules decide the new tiles', () => {
    const moves = ['LEFT', 'UP', 'RIGHT', 'DOWN'];
    const replay = (rules, seed) => {
        const g = new game.Game(rules, seed);
        const boards = [g.board.slice()];
        for (let i = 0; i < 400 && !g.over; i += 1) {
            const legal = game.legalMoves(g.board);
            if (g.play(legal.includes(moves[i % 4]) ? moves[i % 4] : legal[0])) {
                boards.push(g.board.slice());
            }
        }
        return { g, boards };
    };
    const first = replay('standard', 12345);
    assert.deepEqual(replay('standard', 12345).boards, first.boards);
    assert.notDeepEqual(replay('standard', 12346).boards, first.boards);
    assert.equal(first.boards[0].filter((v) => v !== 0).length, 2);

    // Every move adds one tile; the tiles' sum grows by exactly that tile.
    const sum = (b) => b.reduce((s, v) => s + v, 0);
    for (const rules of ['standard', 'twos']) {
        const { boards } = replay(rules, 99);
        const added = boards.slice(1).map((b, i) => sum(b) - sum(boards[i]));
        assert.ok(added.every((v) => v === 2 || (rules === 'standard' && v === 4)), rules);
    }

    // The standard game's 4s: one new tile in ten, from the seeded draws.
    const counts = { 2: 0, 4: 0 };
    for (const rules of ['standard', 'twos']) {
        const random = game.seededRandom(7);
        const local = { 2: 0, 4: 0 };
        for (let i = 0; i < 20000; i += 1) {
            const board = new Array(16).fill(0);
            local[game.placeTile(board, game.RULES[rules], random).value] += 1;
        }
        if (rules === 'twos') assert.equal(local[4], 0);
        else Object.assign(counts, local);
    }
    assert.ok(counts[4] > 1800 && counts[4] < 2200, `${counts[4]} 4s in 20000`);
});

test('a game keeps score, refuses a move that changes nothing, and is won once', () => {
    const g = new game.Game('twos', 3);
    g.board = rows([1024, 1024, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0], [2, 4, 8, 16]);
    assert.equal(g.play('DOWN') === null, false);
    g.board = rows([1024, 1024, 0, 0], [2, 4, 8, 16], [4, 8, 16, 32], [8, 16, 32, 64]);
    const before = g.board.slice();
    assert.equal(g.play('DOWN'), null);
    assert.deepEqual(g.board, before);
    const moves = g.moves;
    const win = g.play('LEFT');
    assert.equal(win.won, true);
    assert.equal(win.points, 2048);
    assert.equal(g.moves, moves + 1);
    assert.equal(g.largest, 2048);
    assert.equal(g.board.filter((v) => v !== 0).length, 14, 'the winning move adds its tile');
    const next = g.play(game.legalMoves(g.board)[0]);
    assert.equal(next.won, false, 'the win is told once, and the game goes on');

    g.board = rows([2, 4, 2, 4], [4, 2, 4, 2], [2, 4, 2, 4], [4, 2, 4, 2]);
    assert.equal(g.over, true);
});

test('the engine lines: the request carries the rules, and replies are read', () => {
    const g = new game.Game('standard', 1);
    g.board = rows([2, 4, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]);
    assert.equal(g.request(100), 'S|0.9|100|2,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0');
    g.rules = game.RULES.twos;
    assert.equal(g.request(10), 'S|1|10|2,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0');

    const reply = game.parseReply(
        'R|DOWN|3|8413|1314|7295|UP:X,DOWN:1608410.875000,LEFT:X,RIGHT:1608375.125000\n',
    );
    assert.deepEqual(reply, {
        kind: 'R',
        move: 'DOWN',
        depth: 3,
        nodes: 8413,
        tableHits: 1314,
        elapsedUs: 7295,
        scores: { UP: null, DOWN: '1608410.875000', LEFT: null, RIGHT: '1608375.125000' },
    });
    assert.equal(game.parseReply('R|NONE|0|0|0|0|UP:X,DOWN:X,LEFT:X,RIGHT:X\n').move, null);
    assert.deepEqual(game.parseReply('E|tile 65536 vượt giới hạn native 32768\n'), {
        kind: 'E',
        message: 'tile 65536 vượt giới hạn native 32768',
    });
    assert.throws(() => game.parseReply('PONG|Tessmarin-P1\n'));
});
