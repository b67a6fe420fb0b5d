'use strict';
// The WebAssembly engines under Node, on their own: the search vectors'
// replies byte for byte (tests/data/search-vectors.txt) from both builds, the
// protocol's other lines, the page's rule of which moves change a board
// against the engine's, and the strong engine's threads in each build.

const assert = require('node:assert/strict');
const test = require('node:test');
const path = require('node:path');

const { ROOT, DIRECTIONS, loadEngine, readEntries, startStrong, withoutElapsed } =
    require('./support');

const game = require(path.join(ROOT, 'web/game.js'));

// The threads the threaded build's module is made for in these tests.
const THREADS = 3;

// Boards of random tiles, every other one full (where most moves are refused).
function randomBoards(count, seed) {
    const random = game.seededRandom(seed);
    const values = [2, 4, 8, 16, 32, 64, 128, 32768, 0, 0, 0, 0];
    return Array.from({ length: count }, (_, n) => {
        const choices = n % 2 === 0 ? 8 : 12;
        return Array.from({ length: 16 }, () => values[Math.floor(random() * choices)]);
    });
}

// Checks that `reply` scores exactly the moves the page's rule allows on `board`.
function checkScoredMoves(board, reply) {
    const answer = game.parseReply(reply);
    const legal = game.legalMoves(board);
    const scored = DIRECTIONS.filter((d) => answer.scores[d] !== null);
    assert.deepEqual(scored, legal, `${board}`);
    assert.equal(answer.move === null, legal.length === 0);
}

test('the WebAssembly engine', async (t) => {
    const reply = await loadEngine();

    const threaded = await loadEngine(undefined, { build: 'threads', threads: THREADS });
    t.after(() => threaded.close());

    await t.test('answers every search vector as the file fixes it, in both builds', () => {
        const vectors = readEntries('search-vectors.txt');
        assert.ok(vectors.length >= 7);
        for (const [build, replier] of [['single', reply], ['threads', threaded]]) {
            for (const { name, request, reply: expected } of vectors) {
                assert.equal(withoutElapsed(replier(request)), `${expected}\n`, `${build}: ${name}`);
            }
        }
    });

    await t.test('answers PING and QUIT as serve does, and goes on after QUIT', () => {
        assert.equal(reply('PING'), 'PONG|Tessmarin-P1\n');
        assert.equal(reply('  QUIT \r\n'), 'BYE\n');
        assert.equal(reply('S|1|100|2,4'), 'E|board phải có đúng 16 ô\n');
    });

    await t.test('gives no reply to a line that is not UTF-8, and answers the next', () => {
        const { engine } = reply;
        const bytes = [0x50, 0x49, 0x4e, 0xff];  // "PIN" and a byte no UTF-8 text holds
        const address = engine._malloc(bytes.length);
        engine.HEAPU8.set(bytes, address);
        assert.equal(engine.UTF8ToString(engine._tessmarin_reply(address, bytes.length)), '');
        engine._free(address);
        assert.equal(reply('PING'), 'PONG|Tessmarin-P1\n');
    });

    await t.test("scores exactly the moves that the page's rule lets change the board", () => {
        const boards = randomBoards(150, 5);
        assert.ok(boards.filter((b) => !b.includes(0)).length >= 75, 'half the boards are full');
        for (const board of boards) checkScoredMoves(board, reply(`S|1|1|${board.join(',')}`));
    });

    await t.test('starts the strong engine on the threads its build can run', () => {
        // The single-threaded build refuses a second thread and plays on with one.
        for (const [replier, options, threads] of [
            [reply, { threads: 2 }, 0],
            [reply, { threads: 1, depth: 2 }, 0],
            [reply, { threads: 1 }, 1],
            [threaded, { threads: THREADS, nodes: 20000 }, THREADS],
        ]) {
            assert.equal(startStrong(replier.engine, options), threads, JSON.stringify(options));
        }
        assert.equal(reply.strong('PING'), 'PONG|Tessmarin-P1\n');
    });

    await t.test('the strong engine on threads: NEW, and exactly the moves of the rule', () => {
        assert.equal(threaded.strong('NEW'), 'NEW|OK\n');
        assert.match(threaded('NEW'), /^E\|/, "the contract's engine has no NEW");
        for (const [n, board] of randomBoards(40, 6).entries()) {
            const p2 = n % 2 === 0 ? '1' : '0.9';
            checkScoredMoves(board, threaded.strong(`S|${p2}|100|${board.join(',')}`));
        }
        assert.equal(threaded.strong('  QUIT \r\n'), 'BYE\n');
        assert.equal(threaded.strong('NEW'), 'NEW|OK\n');
    });
});
