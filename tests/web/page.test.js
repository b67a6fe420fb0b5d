'use strict';
// The web page in headless Chromium, served by tools/serve-web: a seeded game
// autoplayed until 2048 (or a move cap, or its end) with every move checked
// against the merge rule; then the player's keys and swipes, the hint, new
// game and the rules switch. No verdict depends on the machine's speed: the
// engine's depth may vary with the load, and the checks hold for any game.

const assert = require('node:assert/strict');
const test = require('node:test');

const {
    DIRECTIONS,
    startServer,
    launchChromium,
    referenceMove,
    referenceLegalMoves,
    readBoard,
    readCount,
} = require('./support');

// Bounds on hangs only: a game of a thousand moves takes a minute or less on
// a quiet machine.
const GAME_TIMEOUT_MS = 20 * 60 * 1000;
const STEP_TIMEOUT_MS = 2 * 60 * 1000;
const MOVE_CAP = 1500;

// Runs in the page before its scripts: keeps the detail of every move event.
function recordMoves() {
    window.movesSeen = [];
    document.addEventListener('tessmarin:move', (event) => window.movesSeen.push(event.detail));
}

async function openPage(browser, url, query, options = {}) {
    const context = await browser.newContext({ viewport: { width: 900, height: 800 }, ...options });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.addInitScript(recordMoves);
    await page.goto(`${url}${query}`);
    await page.waitForSelector('body[data-engine="ready"]', { timeout: STEP_TIMEOUT_MS });
    return { page, errors, close: () => context.close() };
}

async function setBudget(page, ms) {
    await page.$eval(
        '#budget',
        (input, value) => {
            input.value = String(value);
            input.dispatchEvent(new Event('input'));
        },
        ms,
    );
}

async function movesSeen(page) {
    return page.evaluate(() => window.movesSeen);
}

// Checks one recorded move against the merge rule: it was legal, and the
// board after it is the slid board plus one new tile in a cell the move left
// empty: a 2, or in the standard game a 2 or a 4.
function checkMove(move, rules) {
    const where = `move ${move.move}: ${move.before} ${move.direction}`;
    assert.ok(referenceLegalMoves(move.before).includes(move.direction), `${where} is illegal`);
    const slid = referenceMove(move.before, move.direction);
    assert.equal(move.points, slid.points, where);
    const added = move.after.map((v, k) => (v === slid.board[k] ? -1 : k)).filter((k) => k >= 0);
    assert.equal(added.length, 1, `${where} gives ${move.after}`);
    const [cell] = added;
    assert.equal(slid.board[cell], 0, where);
    assert.ok(rules === 'standard' ? [2, 4].includes(move.after[cell]) : move.after[cell] === 2);
}

// An engine move's request and reply: the rules' p2, the chosen budget, the
// board, and a reply whose move was played and whose X marks exactly the
// moves that change nothing.
function checkEngineMove(move, p2, budget) {
    assert.equal(move.by, 'engine');
    assert.equal(move.request, `S|${p2}|${budget}|${move.before.join(',')}`);
    const fields = move.reply.split('|');
    assert.equal(fields[0], 'R');
    assert.equal(fields[1], move.direction);
    const scored = fields[6]
        .split(',')
        .filter((s) => !s.endsWith(':X'))
        .map((s) => s.split(':')[0]);
    assert.deepEqual(scored, referenceLegalMoves(move.before));
}

test('the web page', { timeout: GAME_TIMEOUT_MS + 10 * STEP_TIMEOUT_MS }, async (t) => {
    const server = await startServer();
    const browser = await launchChromium();
    t.after(async () => {
        await browser.close();
        await server.close();
    });

    await t.test('is served with the engine as application/wasm', async () => {
        for (const [file, type] of [
            ['', 'text/html; charset=utf-8'],
            ['tessmarin-engine.wasm', 'application/wasm'],
            ['engine-worker.js', 'text/javascript'],
        ]) {
            const response = await fetch(`${server.url}${file}`);
            assert.equal(response.status, 200, file);
            assert.equal(response.headers.get('content-type'), type, file);
        }
    });

    await t.test('autoplays a seeded 2s-only game by the rules until 2048', async (t2) => {
        const { page, errors, close } = await openPage(browser, server.url, '?rules=twos&seed=11');
        const start = await readBoard(page);
        assert.equal(start.filter((v) => v !== 0).length, 2);
        assert.ok(start.every((v) => v === 0 || v === 2));
        await setBudget(page, 10);
        await page.click('#autoplay');
        await page.waitForFunction(
            (cap) =>
                !document.getElementById('win').hidden ||
                !document.getElementById('game-over').hidden ||
                window.movesSeen.length >= cap,
            MOVE_CAP,
            { timeout: GAME_TIMEOUT_MS, polling: 200 },
        );
        if ((await page.getAttribute('#autoplay', 'aria-pressed')) === 'true') {
            await page.click('#autoplay');
        }
        await page.waitForSelector('#autoplay[aria-pressed="false"]');
        const moves = await movesSeen(page);
        assert.ok(moves.length > 0);

        let board = start;
        let score = 0;
        moves.forEach((move, i) => {
            assert.equal(move.move, i + 1);
            assert.deepEqual(move.before, board, `move ${i + 1} starts from the last board`);
            checkMove(move, 'twos');
            checkEngineMove(move, '1', 10);
            assert.equal(move.won, move.after.includes(2048) && !move.before.includes(2048));
            board = move.after;
            score += move.points;
        });
        assert.deepEqual(await readBoard(page), board);
        assert.equal(await readCount(page, 'score'), score);
        assert.equal(await readCount(page, 'moves'), moves.length);
        assert.equal(await readCount(page, 'largest'), Math.max(...board));
        const lastDepth = Number(moves.at(-1).reply.split('|')[2]);
        assert.equal(await readCount(page, 'engine-depth'), lastDepth);

        t2.diagnostic(`${moves.length} moves, largest tile ${Math.max(...board)}`);
        const over = referenceLegalMoves(board).length === 0;
        assert.equal(await page.isVisible('#game-over'), over);
        const won = board.some((v) => v >= 2048);
        assert.equal(await page.isVisible('#win'), won);
        if (won && !over) {
            // The game goes on after the win: a key still plays.
            const direction = referenceLegalMoves(board)[0];
            await page.keyboard.press(`Arrow${direction[0]}${direction.slice(1).toLowerCase()}`);
            const after = (await movesSeen(page)).at(-1);
            assert.equal(after.move, moves.length + 1);
            assert.equal(after.by, 'player');
            assert.equal(after.won, false);
            assert.ok(await page.isVisible('#win'));
        }
        assert.deepEqual(errors, []);
        await close();
    });

    await t.test('plays keys and swipes, gives hints, starts new games in both rules', async () => {
        const { page, errors, close } = await openPage(browser, server.url, '', { hasTouch: true });

        // New game: the standard rules with a seed, twice the same start.
        await page.check('input[name="rules"][value="standard"]');
        await page.fill('#seed', '5');
        await page.click('#new-game');
        const first = await readBoard(page);
        await page.fill('#seed', '6');
        await page.click('#new-game');
        await page.fill('#seed', '5');
        await page.click('#new-game');
        assert.deepEqual(await readBoard(page), first);
        assert.equal(first.filter((v) => v !== 0).length, 2);
        assert.equal(await page.textContent('#replay-link'), 'Standard game, seed 5');
        assert.equal(await page.getAttribute('#replay-link', 'href'), '?rules=standard&seed=5');
        assert.equal(await readCount(page, 'moves'), 0);
        assert.equal(await readCount(page, 'score'), 0);

        // The player's moves: each arrow key that changes the board is a move.
        for (const key of ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown', 'ArrowLeft']) {
            await page.keyboard.press(key);
        }
        // A swipe across the board, in a direction that changes it.
        const before = await readBoard(page);
        const direction = referenceLegalMoves(before)[0];
        const box = await page.locator('#board').boundingBox();
        const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
        const [dx, dy] = { UP: [0, -1], DOWN: [0, 1], LEFT: [-1, 0], RIGHT: [1, 0] }[direction];
        const cdp = await page.context().newCDPSession(page);
        const touch = (type, touchPoints) =>
            cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
        await touch('touchStart', [{ x, y }]);
        await touch('touchMove', [{ x: x + 60 * dx, y: y + 60 * dy }]);
        await touch('touchEnd', []);
        const played = await movesSeen(page);
        assert.equal(played.at(-1).direction, direction, 'the swipe played its direction');
        assert.equal(played.at(-1).before.join(), before.join());
        for (const move of played) {
            assert.equal(move.by, 'player');
            checkMove(move, 'standard');
        }
        assert.deepEqual(await readBoard(page), played.at(-1).after);

        // A hint: the engine's move, a dash exactly where a move changes nothing,
        // and the best score on the hinted move (ties go to the first direction).
        await setBudget(page, 50);
        await page.click('#hint');
        await page.waitForSelector('#hint-box:not([hidden])', { timeout: STEP_TIMEOUT_MS });
        const board = await readBoard(page);
        const legal = referenceLegalMoves(board);
        const scores = {};
        for (const d of DIRECTIONS) scores[d] = await page.textContent(`#hint-${d}`);
        assert.deepEqual(DIRECTIONS.filter((d) => scores[d] !== '–'), legal);
        const best = legal.reduce((a, b) => (Number(scores[b]) > Number(scores[a]) ? b : a));
        assert.match(await page.textContent('#hint-move'), new RegExp(`${best}$`));
        assert.equal(await page.textContent('tr.best td'), scores[best]);
        assert.equal(await readCount(page, 'moves'), played.length, 'a hint plays no move');

        // Autoplay in the standard game asks with p2 = 0.9, then in the 2s-only
        // game with p2 = 1; a new game stops autoplay.
        for (const [rules, p2] of [['standard', '0.9'], ['twos', '1']]) {
            await page.check(`input[name="rules"][value="${rules}"]`);
            await page.fill('#seed', '8');
            await page.click('#new-game');
            await setBudget(page, 10);
            const seen = (await movesSeen(page)).length;
            await page.click('#autoplay');
            await page.waitForFunction((n) => window.movesSeen.length >= n + 20, seen, {
                timeout: STEP_TIMEOUT_MS,
            });
            await page.click('#new-game');
            assert.equal(await page.getAttribute('#autoplay', 'aria-pressed'), 'false');
            const autoplayed = (await movesSeen(page)).slice(seen);
            for (const move of autoplayed) {
                checkMove(move, rules);
                checkEngineMove(move, p2, 10);
            }
        }
        assert.deepEqual(errors, []);
        await close();
    });
});
