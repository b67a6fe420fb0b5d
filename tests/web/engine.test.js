'use strict';
// The WebAssembly engine under Node, on its own: the search vectors' replies
// byte for byte (tests/data/search-vectors.txt) and the protocol's other lines.

const assert = require('node:assert/strict');
const test = require('node:test');

const { loadEngine, readEntries, withoutElapsed } = require('./support');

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
});
