#!/usr/bin/env node
'use strict';
// Plays the <game-2048> web component in headless Chromium with moves chosen
// by `tessmarin2048 --serve`: read the board the page shows, ask the engine,
// press the arrow key, check what the page did against the merge rule.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');
const { startEngine, ProtocolError } = require('./engine');
const { KEYS, applyMove, legalMoves, checkMoveResult, formatBoard } = require('./rules');

const USAGE = `usage: node play.js [options]
  --program PATH   engine to run with --serve (default ../../build/release/tessmarin2048)
  --budget MS      search budget per move in milliseconds (default 20)
  --moves N        stop a game after N moves, 0 for no cap (default 0)
  --every N        screenshot every N moves, 0 for start and end only (default 100)
  --out DIR        folder for the screenshots (default examples/browser/out)
  --games N        games to play one after another (default 1)
  --browser PATH   Chromium to drive (default /usr/bin/chromium)
  --seed N         replace the page's Math.random, before it loads, by a generator
                   seeded with N + the game number, so that runs can be compared
  --two-only       let the engine plan for 2s only, as if no 4 ever spawned
                   (by default it expects a 4 one time in ten, as the page spawns)
  --threads N      start the engine with --threads N: each search on N threads,
                   0 for one per core, up to 256 (by default one thread)
  --nodes N        start the engine with --nodes N: every search counts at most N
                   chance nodes, with no time limit, so that a seeded page and
                   engine play the same game on any machine (--budget is unused)
  --strong         start the engine with --strong: the strong search
  --eval FILE      start the engine with --eval FILE: its evaluation constants
  --net FILE       start the engine with --net FILE: its network scores positions
  --start TILES    begin each game from this board: 16 comma-separated tile
                   values, top row left to right, 0 for an empty cell`;

const CHROMIUM_FLAGS = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

// How long the page may take to show the board after a key press before the
// move counts as not taken.
const RENDER_TIMEOUT_MS = 5000;
const ENGINE_LIMIT_MESSAGE = /vượt giới hạn native/;
// The engine's own limit for --threads.
const MAX_THREADS = 256;

class UsageError extends Error {}

function parseOptions(argv) {
    const options = {
        program: path.resolve(__dirname, '../../build/release/tessmarin2048'),
        budget: 20,
        moves: 0,
        every: 100,
        out: path.resolve(__dirname, 'out'),
        games: 1,
        browser: '/usr/bin/chromium',
        start: null,
        seed: null,
        threads: null,
        'two-only': false,
        strong: false,
        eval: null,
        net: null,
        nodes: null,
    };
    const counts = { budget: 1, moves: 0, every: 0, games: 1, nodes: 1 };
    for (let i = 0; i < argv.length; i += 1) {
        const arg = argv[i];
        if (arg === '--help' || arg === '-h') throw new UsageError('');
        const name = arg.startsWith('--') ? arg.slice(2) : '';
        if (!(name in options)) throw new UsageError(`unknown argument: ${arg}`);
        if (name === 'two-only' || name === 'strong') {
            options[name] = true;
            continue;
        }
        if (i + 1 >= argv.length) throw new UsageError(`${arg} needs a value`);
        const value = argv[(i += 1)];
        if (name in counts) {
            if (!/^[0-9]+$/.test(value) || Number(value) < counts[name]) {
                throw new UsageError(`${arg} needs a whole number of at least ${counts[name]}`);
            }
            options[name] = Number(value);
        } else if (name === 'start') {
            const tiles = value.split(',').map((v) => Number(v.trim()));
            if (tiles.length !== 16 || !tiles.every((v) => v === 0 || isTile(v))) {
                throw new UsageError('--start needs 16 comma-separated values, each 0 or a tile');
            }
            options.start = tiles;
        } else if (name === 'seed') {
            if (!/^[0-9]+$/.test(value) || !Number.isSafeInteger(Number(value))) {
                throw new UsageError('--seed needs a whole number');
            }
            options.seed = Number(value);
        } else if (name === 'threads') {
            if (!/^[0-9]+$/.test(value) || Number(value) > MAX_THREADS) {
                throw new UsageError(`--threads needs a whole number from 0 to ${MAX_THREADS}`);
            }
            options.threads = Number(value);
        } else {
            options[name] = path.resolve(value);
        }
    }
    return options;
}

// Runs in the page: waits until the component has rendered (and any animation
// in its shadow root has finished), then reads the sixteen cells it shows, the
// score and whether the page reports the game lost. With `previous` set, keeps
// waiting until the cells differ from it or the time runs out.
async function readPageInBrowser({ previous, timeoutMs }) {
    await customElements.whenDefined('game-2048');
    const game = document.querySelector('game-2048');
    const deadline = performance.now() + timeoutMs;
    for (;;) {
        await game.updateComplete;
        const root = game.shadowRoot;
        await Promise.all(root.getAnimations().map((a) => a.finished.catch(() => null)));
        const cells = [...root.querySelectorAll('.box .row')].flatMap((row) =>
            [...row.querySelectorAll('.field')].map((field) => field.textContent.trim()),
        );
        const changed = previous === null || cells.join(',') !== previous;
        if (changed || performance.now() > deadline) {
            return {
                cells,
                changed,
                score: document.getElementById('score').textContent.trim(),
                lost: document.getElementById('status').dataset.lost === 'true',
            };
        }
        await new Promise((resolve) => setTimeout(resolve, 2));
    }
}

// Runs in the page: puts the component into a given position through its
// public setGameModeConfiguration, with the score at 0.
async function setBoardInBrowser(tiles) {
    await customElements.whenDefined('game-2048');
    const positions = [0, 1, 2, 3].map((r) =>
        tiles.slice(4 * r, 4 * r + 4).map((v) => (v === 0 ? undefined : v)),
    );
    document.querySelector('game-2048').setGameModeConfiguration({
        columns: 4,
        rows: 4,
        state: { positions, score: 0 },
    });
}

// Runs in the page before its own scripts: when the address carries ?seed=N,
// Math.random becomes a small seeded generator (mulberry32), so that the page
// spawns the same tiles in the same cells on every run with that seed.
function seedMathRandomInBrowser() {
    const match = /[?&]seed=([0-9]+)/.exec(location.search);
    if (!match) return;
    let state = Number(BigInt(match[1]) % 4294967296n);
    Math.random = () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

function isTile(value) {
    return Number.isSafeInteger(value) && value >= 2 && (value & (value - 1)) === 0;
}

async function readPage(page, previousBoard) {
    const shown = await page.evaluate(readPageInBrowser, {
        previous: previousBoard
            ? previousBoard.map((v) => (v === 0 ? '' : String(v))).join(',')
            : null,
        timeoutMs: RENDER_TIMEOUT_MS,
    });
    const board = shown.cells.map((text) => (text === '' ? 0 : Number(text)));
    if (board.length !== 16 || !board.every((v) => v === 0 || isTile(v))) {
        throw new Error(`the page shows no 4x4 board of tiles: [${shown.cells.join(', ')}]`);
    }
    return { board, changed: shown.changed, score: shown.score, lost: shown.lost };
}

function screenshotName(game, label) {
    return `game-${game}-${label}.png`;
}

// Plays one game on a freshly loaded page and returns its summary.
async function playGame(page, url, engine, options, gameNumber, report) {
    await page.goto(options.seed === null ? url : `${url}?seed=${options.seed + gameNumber}`);
    if (options.start) await page.evaluate(setBoardInBrowser, options.start);
    const shots = [];
    const countBefore = report.mismatches;
    let moves = 0;
    const shoot = async (label) => {
        const file = path.join(options.out, screenshotName(gameNumber, label));
        await page.screenshot({ path: file });
        shots.push(file);
    };
    const mismatch = (text, before, move, expected, shown) => {
        report.mismatches += 1;
        const lines = [`game ${gameNumber}, move ${moves + 1}: mismatch: ${text}`];
        if (before) lines.push(`board before:\n${formatBoard(before)}`);
        if (move) lines.push(`move: ${move}`);
        if (expected) lines.push(`merge rule gives:\n${formatBoard(expected)}`);
        if (shown) lines.push(`page shows:\n${formatBoard(shown)}`);
        console.error(lines.join('\n'));
    };

    let state = await readPage(page, null);
    // The page skips the new tile on the first move after which a 2048 is on
    // the board, counted from the page load.
    let reached2048 = false;
    let end = '';
    await shoot('start');
    const started = process.hrtime.bigint();

    for (;;) {
        const legal = legalMoves(state.board);
        if (state.lost) {
            if (legal.length > 0) {
                mismatch(
                    `the page reports the game lost, the merge rule allows ${legal.join(', ')}`,
                    state.board,
                );
            }
            // The engine must agree that no move is left.
            const last = await engine.solve(state.board, options.budget);
            if (last.error !== undefined) {
                throw new ProtocolError(`engine refused the last board: E|${last.error}`);
            }
            if (last.move !== 'NONE') {
                mismatch(
                    `the page reports the game lost, the engine plays ${last.move}`,
                    state.board,
                );
            }
            end = 'game lost';
            break;
        }
        if (options.moves > 0 && moves >= options.moves) {
            end = 'move cap';
            break;
        }
        const reply = await engine.solve(state.board, options.budget);
        if (reply.error !== undefined) {
            if (ENGINE_LIMIT_MESSAGE.test(reply.error)) {
                end = `the engine refuses the board: ${reply.error}`;
                break;
            }
            throw new ProtocolError(`engine refused a board the page shows: E|${reply.error}`);
        }
        if (reply.move === 'NONE') {
            if (legal.length > 0) {
                mismatch(
                    `the engine finds no move, the merge rule allows ${legal.join(', ')}`,
                    state.board,
                );
            } else {
                mismatch('no move is left but the page does not report the game lost', state.board);
            }
            end = 'engine found no move';
            break;
        }
        const expected = applyMove(state.board, reply.move);
        if (!expected.changed) {
            mismatch(
                `the engine chose ${reply.move}, which changes nothing`,
                state.board,
                reply.move,
            );
            end = 'engine chose a move that changes nothing';
            break;
        }
        const spawnExpected = reached2048 || !expected.board.includes(2048);
        await page.keyboard.press(KEYS[reply.move]);
        const next = await readPage(page, state.board);
        if (!next.changed) {
            mismatch(
                `the page did not change after ${reply.move}`,
                state.board,
                reply.move,
                expected.board,
            );
            end = 'page ignored a move';
            break;
        }
        const difference = checkMoveResult(expected.board, next.board, spawnExpected);
        if (difference) mismatch(difference, state.board, reply.move, expected.board, next.board);
        moves += 1;
        reached2048 = reached2048 || expected.board.includes(2048);
        state = next;
        if (options.every > 0 && moves % options.every === 0) {
            await shoot(`move-${String(moves).padStart(5, '0')}`);
        }
    }

    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    await shoot('end');
    return {
        moves,
        largest: Math.max(...state.board),
        score: state.score,
        movesPerSecond: seconds > 0 ? moves / seconds : 0,
        mismatches: report.mismatches - countBefore,
        end,
        shots,
    };
}

async function main() {
    let options;
    try {
        options = parseOptions(process.argv.slice(2));
    } catch (err) {
        if (!(err instanceof UsageError)) throw err;
        if (err.message) console.error(err.message);
        console.error(USAGE);
        return err.message ? 2 : 0;
    }
    fs.mkdirSync(options.out, { recursive: true });

    const report = { mismatches: 0 };
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessmarin-chromium-'));
    let server = null;
    let engine = null;
    let context = null;
    let status = 0;
    try {
        server = await startServer();
        engine = await startEngine(options.program, {
            useP2: !options['two-only'],
            threads: options.threads,
            strong: options.strong,
            evalFile: options.eval,
            netFile: options.net,
            nodes: options.nodes,
        });
        context = await chromium.launchPersistentContext(profile, {
            executablePath: options.browser,
            headless: true,
            args: CHROMIUM_FLAGS,
            viewport: { width: 320, height: 400 },
        });
        await context.addInitScript(seedMathRandomInBrowser);
        const page = context.pages()[0] || (await context.newPage());
        for (let g = 1; g <= options.games; g += 1) {
            const s = await playGame(page, server.url, engine, options, g, report);
            console.log(
                `game ${g}: ${s.moves} moves, largest tile ${s.largest}, score ${s.score}, ` +
                    `${s.movesPerSecond.toFixed(1)} moves/s, ${s.mismatches} mismatches (${s.end})`,
            );
        }
        await engine.quit();
        console.log(`screenshots in ${path.relative(process.cwd(), options.out) || '.'}`);
        if (report.mismatches > 0) status = 1;
    } catch (err) {
        console.error(
            err instanceof ProtocolError
                ? `protocol error: ${err.message}`
                : err.stack || String(err),
        );
        status = 1;
    } finally {
        if (engine) engine.kill();
        if (context) await context.close().catch(() => null);
        if (server) await server.close();
        fs.rmSync(profile, { recursive: true, force: true });
    }
    return status;
}

main().then((status) => {
    process.exitCode = status;
});
