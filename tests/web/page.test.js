'use strict';
// The web page in headless Chromium, served by tools/serve-web: a seeded game
// autoplayed until 2048 (or a move cap, or its end) with every move checked
// against the merge rule; the player's keys and swipes, the hint, new games,
// the rules and the engine switch; the first screen at desktop and phone
// sizes; the keys after the seed box and the slider; and the threaded build
// under isolation. No verdict depends on the machine's speed: the engine's
// depth may vary with the load, and the checks hold for any game.

const assert = require('node:assert/strict');
const test = require('node:test');

const {
    DIRECTIONS,
    WEB_DIR,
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

// The two screens the page is laid out for: a desktop window and a phone.
const SCREENS = [
    ['desktop', { viewport: { width: 900, height: 800 } }],
    ['phone', { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true }],
];

const KEY_OF = { UP: 'ArrowUp', DOWN: 'ArrowDown', LEFT: 'ArrowLeft', RIGHT: 'ArrowRight' };

// Runs in the page before its scripts: keeps the detail of every move event,
// and every line the page sends its engines.
function recordMoves() {
    window.movesSeen = [];
    window.linesSent = [];
    document.addEventListener('tessmarin:move', (event) => window.movesSeen.push(event.detail));
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function postMessage(message, ...rest) {
        if (typeof message?.line === 'string') {
            window.linesSent.push({ line: message.line, engine: message.engine });
        }
        return post.call(this, message, ...rest);
    };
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

async function linesSent(page) {
    return page.evaluate(() => window.linesSent);
}

// The seed of the game being played, from the line that links to it.
async function playingSeed(page) {
    return Number(/seed (\d+)$/.exec(await page.textContent('#replay-link'))[1]);
}

// Asks for a hint and waits for it; returns the engine's reply line.
async function askHint(page) {
    await page.waitForSelector('#hint:not([disabled])', { timeout: STEP_TIMEOUT_MS });
    await page.click('#hint');
    await page.waitForSelector('#hint-box[data-state="shown"]', { timeout: STEP_TIMEOUT_MS });
    return page.textContent('#engine-reply');
}

// Presses the key of a move that changes the board, and checks that it was
// played by the player.
async function pressLegalKey(page) {
    const before = await readBoard(page);
    const direction = referenceLegalMoves(before)[0];
    const seen = (await movesSeen(page)).length;
    await page.keyboard.press(KEY_OF[direction]);
    const moves = await movesSeen(page);
    assert.equal(moves.length, seen + 1, `${KEY_OF[direction]} played no move`);
    assert.equal(moves.at(-1).direction, direction);
    assert.deepEqual(moves.at(-1).before, before);
    return direction;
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

// The hint as the page shows it, against the reply line it came from: the
// arrow on the board and the best move are the reply's move, a dash marks
// exactly the moves that change `board`, and every other move shows how far
// its score falls behind the best one's, rounded, with thousands separators.
async function checkHint(page, line, board) {
    const fields = line.split('|');
    const move = fields[1];
    const scores = Object.fromEntries(fields[6].split(',').map((s) => s.split(':')));
    assert.ok(await page.isVisible('#hint-arrow'), 'the hint draws its move on the board');
    assert.equal(await page.getAttribute('#hint-arrow', 'data-direction'), move);
    assert.match(await page.textContent('#hint-move'), new RegExp(move, 'i'));
    const legal = referenceLegalMoves(board);
    const format = new Intl.NumberFormat('en-US');
    for (const d of DIRECTIONS) {
        let expected = '–';
        if (d === move) {
            expected = 'best';
        } else if (legal.includes(d)) {
            const behind = Math.round(Number(scores[move]) - Number(scores[d]));
            expected = behind === 0 ? '0' : `−${format.format(behind)}`;
        }
        assert.equal(await page.textContent(`#hint-${d}`), expected, `${d} in ${line}`);
    }
    assert.equal(await page.textContent('.scores td.best'), 'best');
    assert.ok(!(await page.isVisible('#engine-reply')), 'the reply line waits behind its toggle');
}

// Where elements are on the screen, in CSS pixels from the top of the page.
async function boxes(page, selectors) {
    return page.evaluate((list) => {
        const out = {};
        for (const selector of list) {
            const r = document.querySelector(selector).getBoundingClientRect();
            out[selector] = { top: r.top + scrollY, left: r.left, bottom: r.bottom + scrollY };
            out[selector].right = r.right;
        }
        return out;
    }, selectors);
}

test('the web page', { timeout: GAME_TIMEOUT_MS + 20 * STEP_TIMEOUT_MS }, async (t) => {
    const server = await startServer();
    const plain = await startServer(WEB_DIR, { isolated: false });
    const browser = await launchChromium();
    t.after(async () => {
        await browser.close();
        await server.close();
        await plain.close();
    });

    await t.test('is served with the engine as application/wasm, isolated unless asked', async () => {
        for (const [file, type] of [
            ['', 'text/html; charset=utf-8'],
            ['tessmarin-engine.wasm', 'application/wasm'],
            ['tessmarin-engine-threads.wasm', 'application/wasm'],
            ['tessmarin-engine-threads.worker.js', 'text/javascript'],
            ['engine-worker.js', 'text/javascript'],
        ]) {
            for (const [host, isolated] of [[server, true], [plain, false]]) {
                const response = await fetch(`${host.url}${file}`);
                assert.equal(response.status, 200, file);
                assert.equal(response.headers.get('content-type'), type, file);
                const headers = [
                    response.headers.get('cross-origin-opener-policy'),
                    response.headers.get('cross-origin-embedder-policy'),
                ];
                assert.deepEqual(headers, isolated ? ['same-origin', 'require-corp'] : [null, null]);
            }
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
        // The strong engine played them all.
        const requests = (await linesSent(page)).filter((l) => l.line.startsWith('S|'));
        assert.ok(requests.every((l) => l.engine === 'strong'));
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
            await pressLegalKey(page);
            const after = (await movesSeen(page)).at(-1);
            assert.equal(after.by, 'player');
            assert.equal(after.won, false);
            assert.ok(await page.isVisible('#win'));
        }
        assert.deepEqual(errors, []);
        await close();
    });

    await t.test('plays keys and swipes, gives hints, new games in both rules and engines', async () => {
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
        // Each new game told the strong engine so.
        const news = (await linesSent(page)).filter((l) => l.line === 'NEW');
        assert.equal(news.length, 3);
        assert.ok(news.every((l) => l.engine === 'strong'));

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

        // A hint from each engine, read against its reply; it plays no move.
        await setBudget(page, 50);
        for (const engine of ['strong', 'contract']) {
            await page.check(`input[name="engine"][value="${engine}"]`);
            const line = await askHint(page);
            await checkHint(page, line, await readBoard(page));
            assert.equal((await linesSent(page)).at(-1).engine, engine);
        }
        assert.equal(await readCount(page, 'moves'), played.length, 'a hint plays no move');
        // A move takes the hint away.
        await pressLegalKey(page);
        assert.ok(!(await page.isVisible('#hint-arrow')));

        // Autoplay in the standard game asks with p2 = 0.9, then in the 2s-only
        // game with p2 = 1, each engine in turn; a new game stops autoplay.
        for (const [rules, p2, engine] of [
            ['standard', '0.9', 'strong'],
            ['twos', '1', 'contract'],
        ]) {
            await page.check(`input[name="rules"][value="${rules}"]`);
            await page.check(`input[name="engine"][value="${engine}"]`);
            await page.fill('#seed', '8');
            await page.click('#new-game');
            await setBudget(page, 10);
            const seen = (await movesSeen(page)).length;
            const sent = (await linesSent(page)).length;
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
            const requests = (await linesSent(page)).slice(sent).filter((l) => l.line !== 'NEW');
            assert.ok(requests.length >= 20 && requests.every((l) => l.engine === engine));
        }
        assert.deepEqual(errors, []);
        await close();
    });

    for (const [name, options] of SCREENS) {
        await t.test(`${name}: the game and its controls on the first screen`, async () => {
            const { page, errors, close } = await openPage(browser, server.url, '?seed=21', options);
            const phone = name === 'phone';
            const parts = ['.counters', '#status', '#board', '#hint', '#autoplay', '#restart'];
            const { width, height } = options.viewport;
            const before = await boxes(page, [...parts, '#hint-box', '.panel']);
            for (const part of parts) {
                const b = before[part];
                const where = `${part} at ${JSON.stringify(b)}`;
                assert.ok(b.top >= 0 && b.bottom <= height && b.left >= 0 && b.right <= width, where);
            }
            // The legend that the screen's input needs, and not the other.
            assert.equal(await page.isVisible('.keys'), !phone);
            assert.equal(await page.isVisible('.swipes'), phone);

            // The hint draws its move on the board, and moves nothing on the page.
            await pressLegalKey(page);
            const board = await readBoard(page);
            const line = await askHint(page);
            await checkHint(page, line, board);
            assert.deepEqual(await boxes(page, Object.keys(before)), before);
            assert.ok((await page.textContent('#status')).includes('best'));
            await page.click('#reply-details summary');
            assert.equal(await page.textContent('#engine-reply'), line);
            assert.deepEqual(errors, []);
            await close();
        });
    }

    await t.test('keys move tiles after the seed box and the slider; new seeds', async () => {
        const { page, errors, close } = await openPage(browser, server.url, '?rules=twos&seed=5');
        assert.equal(await page.inputValue('#seed'), '', 'a link fills no seed in');
        assert.match(page.url(), /\?rules=twos&seed=5$/);

        // Enter in the seed box starts that game and gives the keys back.
        await page.fill('#seed', '77');
        await page.press('#seed', 'Enter');
        assert.equal(await playingSeed(page), 77);
        assert.match(page.url(), /\?rules=twos&seed=77$/);
        assert.equal(await page.inputValue('#seed'), '');
        await pressLegalKey(page);
        // Escape leaves the box without a new game.
        await page.fill('#seed', '12');
        await page.press('#seed', 'Escape');
        await pressLegalKey(page);
        assert.equal(await playingSeed(page), 77);
        await page.fill('#seed', '');

        // Over the slider the arrows move tiles and leave the budget.
        await page.focus('#budget');
        const budget = await page.inputValue('#budget');
        for (let i = 0; i < 3; i += 1) await pressLegalKey(page);
        assert.equal(await page.inputValue('#budget'), budget);

        // New game, its button beside the board and the one that ends a game
        // alike, draws a new seed when none is typed, and the address follows.
        const seeds = [await playingSeed(page)];
        for (const button of ['#new-game', '#restart', '#over-new-game']) {
            await page.$eval(button, (b) => b.click());
            const seed = await playingSeed(page);
            assert.ok(!seeds.includes(seed), `${button} replayed seed ${seed}`);
            assert.match(page.url(), new RegExp(`\\?rules=twos&seed=${seed}$`));
            assert.equal(await readCount(page, 'moves'), 0);
            seeds.push(seed);
        }

        // An arrow key pauses autoplay, and the status says so.
        await setBudget(page, 10);
        await page.click('#autoplay');
        await page.waitForFunction(() => window.movesSeen.some((m) => m.by === 'engine'), null, {
            timeout: STEP_TIMEOUT_MS,
        });
        assert.equal(await page.textContent('#status'), 'Autoplay: the engine is playing.');
        await page.keyboard.press('ArrowDown');
        await page.waitForSelector('#autoplay[aria-pressed="false"]');
        assert.equal(await page.textContent('#status'), 'Autoplay paused.');
        assert.deepEqual(errors, []);
        await close();
    });

    await t.test('runs the strong engine on threads where the page is isolated', async () => {
        for (const [host, build, threads] of [
            [server, 'threads', 2],
            [plain, 'single', 1],
        ]) {
            const { page, errors, close } = await openPage(browser, host.url, '?threads=2');
            assert.equal(await page.getAttribute('body', 'data-build'), build);
            const info = await page.textContent('#engine-info');
            assert.match(info, threads === 1 ? /on one thread/ : new RegExp(`on ${threads} threads`));
            // A search on two threads returns only once both have searched.
            await pressLegalKey(page);
            await checkHint(page, await askHint(page), await readBoard(page));
            assert.doesNotMatch(await page.textContent('#status'), /\|/);
            assert.deepEqual(errors, []);
            await close();
        }
    });
});
