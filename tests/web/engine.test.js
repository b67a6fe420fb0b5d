'use strict';
// The WebAssembly engine under Node, on its own: the search vectors' replies
// byte for byte (tests/data/search-vectors.txt), the protocol's other lines,
// and the page's rule of which moves change a board against the engine's.

const assert = require('node:assert/strict');
const test = require('node:test');
const path = require('node:path');

const { ROOT, DIRECTIONS, loadEngine, readEntries, withoutElapsed } = require('./support');

const game = require(path.join(ROOT, 'web/game.js'));

test('the WebAssembly engine', async (t) => {
    const reply = await loadEngine();

    await t.test('answers every search vector as the file fixes it', () => {
        const vectors = readEntries('search-vectors.txt');
        assert.ok(vectors.length >= 7);
        for (const { name, request, reply: expected } of vectors) {
            assert.equal(withoutElapsed(reply(request)), `${expected}\n`, name);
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
        const random = game.seededRandom(5);
        // Every other board is full, where most moves are refused.
        const values = [2, 4, 8, 16, 32, 64, 128, 32768, 0, 0, 0, 0];
        let full = 0;
        for (let n = 0; n < 150; n += 1) {
            const choices = n % 2 === 0 ? 8 : 12;
            const board = Array.from({ length: 16 }, () => values[Math.floor(random() * choices)]);
            if (!board.includes(0)) full += 1;
            const answer = game.parseReply(reply(`S|1|1|${board.join(',')}`));
            const legal = game.legalMoves(board);
            const scored = DIRECTIONS.filter((d) => answer.scores[d] !== null);
            assert.deepEqual(scored, legal, `${board}`);
            assert.equal(answer.move === null, legal.length === 0);
        }
        assert.ok(full >= 75, 'half the boards are full');
    });
});
