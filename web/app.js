'use strict';
// The page: draws the game of game.js, takes the player's keys and swipes,
// and asks the engine (engine-worker.js) for hints and autoplay moves. The
// page sends the engine serve request lines and reads its reply lines; it
// never waits for a search on its own thread.
//
// After every move the page dispatches a `tessmarin:move` event on `document`
// whose detail tells the move (see docs/web.md), for tests and tools.

(() => {
    const { DIRECTIONS, RULES, Game, parseReply } = TessmarinGame;

    const KEYS = { ArrowUp: 'UP', ArrowDown: 'DOWN', ArrowLeft: 'LEFT', ArrowRight: 'RIGHT' };
    const ARROWS = { UP: '↑', DOWN: '↓', LEFT: '←', RIGHT: '→' };
    // A touch that travels less than this is a tap, not a swipe.
    const SWIPE_PIXELS = 24;
    const MAX_SEED = 4294967295;

    const $ = (id) => document.getElementById(id);
    const number = new Intl.NumberFormat('en-US');

    // What the page is doing. `generation` counts games, so that an engine reply
    // for a game or a position that has gone is recognised and dropped.
    const page = {
        game: null,
        generation: 0,
        autoplay: false,
        autoplayRun: 0,
        asking: 0,  // requests the engine has not answered yet
        engineReady: false,
        engineFailed: null,
        engineMoves: 0,
        depthSum: 0,
    };

    // The engine, in its worker (started last); a request waits in `pending`
    // for its reply.
    let worker = null;
    const pending = new Map();
    let nextId = 1;

    function engineMessage({ data }) {
        if ('ready' in data) {
            page.engineReady = true;
            document.body.dataset.engine = 'ready';
            say(`Engine ready (${data.ready}).`);
        } else if (data.id !== undefined) {
            const waiter = pending.get(data.id);
            pending.delete(data.id);
            if ('reply' in data) {
                waiter.resolve(data.reply);
            } else {
                waiter.reject(new Error(data.failed));
            }
        } else if ('failed' in data) {
            engineStopped(data.failed);
        }
        updateControls();
    }

    // A page opened from a file gets no worker: it plays on without the engine.
    function startEngine() {
        try {
            worker = new Worker('engine-worker.js');
        } catch (error) {
            engineStopped(`${error.message} (serve the page over HTTP: tools/serve-web)`);
            return;
        }
        worker.onmessage = engineMessage;
        worker.onerror = (event) => {
            event.preventDefault();
            engineStopped(event.message || 'the engine could not start');
        };
    }

    function engineStopped(message) {
        page.engineFailed = message;
        page.engineReady = false;
        page.autoplay = false;
        document.body.dataset.engine = 'failed';
        say(`The engine stopped: ${message}`);
        updateControls();
    }

    // The engine's reply line to one request line.
    function ask(line) {
        return new Promise((resolve, reject) => {
            const id = nextId;
            nextId += 1;
            pending.set(id, { resolve, reject });
            worker.postMessage({ id, line });
        });
    }

    // Asks the engine about the current position with the chosen budget.
    // Resolves with the request, the reply line and the parsed reply, or with
    // null when the position changed meanwhile or the engine refused it.
    async function consult() {
        const game = page.game;
        const generation = page.generation;
        const moves = game.moves;
        const request = game.request(budget());
        page.asking += 1;
        updateControls();
        let line;
        try {
            line = await ask(request);
        } catch (error) {
            engineStopped(error.message);
            return null;
        } finally {
            page.asking -= 1;
            updateControls();
        }
        if (page.generation !== generation || game.moves !== moves) return null;
        const reply = parseReply(line);
        if (reply.kind === 'E') {
            page.autoplay = false;
            $('engine-reply').textContent = line.trim();
            say(`The engine refused the position: ${reply.message}`);
            updateControls();
            return null;
        }
        return { request, line: line.trim(), reply };
    }

    const cells = [];
    for (let r = 0; r < 4; r += 1) {
        const row = document.createElement('div');
        row.className = 'row';
        row.setAttribute('role', 'row');
        for (let c = 0; c < 4; c += 1) {
            const cell = document.createElement('div');
            cell.className = 'cell';
            cell.setAttribute('role', 'gridcell');
            row.append(cell);
            cells.push(cell);
        }
        $('board').append(row);
    }

    // Each cell holds a tile element whose text is its value, or nothing.
    function drawBoard() {
        const { board, lastSpawn, lastMerged } = page.game;
        board.forEach((value, c) => {
            const cell = cells[c];
            cell.replaceChildren();
            cell.setAttribute('aria-label', value === 0 ? 'empty' : String(value));
            if (value === 0) return;
            const tile = document.createElement('div');
            tile.className = 'tile';
            if (lastSpawn && lastSpawn.cell === c) tile.classList.add('new');
            if (lastMerged.includes(c)) tile.classList.add('merged');
            tile.dataset.value = String(value);
            tile.dataset.digits = String(String(value).length);
            tile.textContent = String(value);
            cell.append(tile);
        });
        const game = page.game;
        $('score').textContent = number.format(game.score);
        $('moves').textContent = number.format(game.moves);
        $('largest').textContent = number.format(game.largest);
        $('win').hidden = !game.won;
        $('game-over').hidden = !game.over;
    }

    function updateControls() {
        const ready = page.engineReady && page.engineFailed === null;
        const over = page.game === null || page.game.over;
        $('hint').disabled = !ready || over || page.asking > 0 || page.autoplay;
        $('autoplay').disabled = !ready || over;
        $('autoplay').textContent = page.autoplay ? 'Pause' : 'Autoplay';
        $('autoplay').setAttribute('aria-pressed', String(page.autoplay));
    }

    function say(text) {
        $('status').textContent = text;
    }

    function budget() {
        return Number($('budget').value);
    }

    function showBudget() {
        $('budget-value').textContent = `${budget()} ms`;
    }

    function clearHint() {
        $('hint-box').hidden = true;
    }

    function showHint({ reply, line }) {
        $('engine-reply').textContent = line;
        $('hint-move').textContent = reply.move ? `${ARROWS[reply.move]} ${reply.move}` : 'none';
        for (const direction of DIRECTIONS) {
            const score = reply.scores[direction];
            $(`hint-${direction}`).textContent = score === null ? '–' : score;
            $(`hint-${direction}`).parentElement.classList.toggle('best', direction === reply.move);
        }
        $('hint-box').hidden = false;
    }

    function showSearch({ reply, line }) {
        $('engine-reply').textContent = line;
        page.engineMoves += 1;
        page.depthSum += reply.depth;
        $('engine-move').textContent = reply.move ? `${ARROWS[reply.move]} ${reply.move}` : 'none';
        $('engine-depth').textContent = String(reply.depth);
        $('engine-nodes').textContent = number.format(reply.nodes);
        $('engine-time').textContent = `${(reply.elapsedUs / 1000).toFixed(1)} ms`;
        $('engine-average').textContent = (page.depthSum / page.engineMoves).toFixed(2);
    }

    function clearSearch() {
        for (const id of ['engine-move', 'engine-depth', 'engine-nodes', 'engine-time']) {
            $(id).textContent = '–';
        }
        $('engine-average').textContent = '–';
        $('engine-reply').textContent = '–';
    }

    function startGame(rulesName, seed) {
        page.game = new Game(rulesName, seed);
        page.generation += 1;
        page.autoplay = false;
        page.engineMoves = 0;
        page.depthSum = 0;
        const link = `?rules=${rulesName}&seed=${page.game.seed}`;
        $('replay-link').href = link;
        $('replay-link').textContent = `${RULES[rulesName].label} game, seed ${page.game.seed}`;
        clearHint();
        clearSearch();
        drawBoard();
        updateControls();
        if (page.engineFailed === null) {
            say(page.engineReady ? 'New game.' : 'New game. Loading the engine…');
        }
    }

    // Plays one move of the current game by `by` ('player' or 'engine', with the
    // engine's exchange). Returns false when the move changes nothing.
    function play(direction, by, exchange) {
        const result = page.game.play(direction);
        if (result === null) return false;
        clearHint();
        drawBoard();
        const detail = {
            game: page.generation,
            move: page.game.moves,
            by,
            ...result,
            request: exchange ? exchange.request : null,
            reply: exchange ? exchange.line : null,
        };
        document.dispatchEvent(new CustomEvent('tessmarin:move', { detail }));
        if (result.won) say('2048! The game goes on.');
        if (page.game.over) {
            page.autoplay = false;
            const score = number.format(page.game.score);
            say(`No moves left: score ${score} in ${page.game.moves} moves.`);
        }
        updateControls();
        return true;
    }

    function playerMove(direction) {
        if (page.game.over) return;
        page.autoplay = false;
        if (!play(direction, 'player', null)) say(`${direction} changes nothing.`);
    }

    async function hint() {
        if ($('hint').disabled) return;
        say('Thinking…');
        const answer = await consult();
        if (answer === null) {
            if ($('status').textContent === 'Thinking…') say('');
            return;
        }
        const { reply } = answer;
        showHint(answer);
        const nodes = number.format(reply.nodes);
        const ms = (reply.elapsedUs / 1000).toFixed(1);
        $('hint-search').textContent = `depth ${reply.depth}, ${nodes} chance nodes, ${ms} ms`;
        say(reply.move ? `The engine would play ${reply.move}.` : 'No move left.');
    }

    // Plays the engine's moves until the game ends, the player pauses or the
    // engine refuses the position. A pause and a new start make a new run: the
    // old one stops at its next reply.
    async function autoplay() {
        page.autoplayRun += 1;
        const run = page.autoplayRun;
        page.autoplay = true;
        updateControls();
        say('Autoplay.');
        while (page.autoplay && page.autoplayRun === run && !page.game.over) {
            const answer = await consult();
            if (answer === null || !page.autoplay || page.autoplayRun !== run) break;
            if (answer.reply.move === null) break;
            showSearch(answer);
            play(answer.reply.move, 'engine', answer);
        }
        if (page.autoplayRun === run) page.autoplay = false;
        updateControls();
    }

    function toggleAutoplay() {
        if ($('autoplay').disabled) return;
        if (page.autoplay) {
            page.autoplay = false;
            say('Paused.');
            updateControls();
        } else {
            autoplay();
        }
    }

    function chosenRules() {
        return document.querySelector('input[name="rules"]:checked').value;
    }

    function randomSeed() {
        return crypto.getRandomValues(new Uint32Array(1))[0];
    }

    // A seed is a whole number from 0 to 4294967295; an empty field picks one.
    function readSeed(text) {
        const trimmed = text.trim();
        if (trimmed === '') return randomSeed();
        if (!/^[0-9]+$/.test(trimmed) || Number(trimmed) > MAX_SEED) return null;
        return Number(trimmed);
    }

    $('new-game-form').addEventListener('submit', (event) => {
        event.preventDefault();
        const seed = readSeed($('seed').value);
        if (seed === null) {
            say(`A seed is a whole number from 0 to ${MAX_SEED}.`);
            return;
        }
        startGame(chosenRules(), seed);
    });
    $('over-new-game').addEventListener('click', () => $('new-game').click());
    $('hint').addEventListener('click', hint);
    $('autoplay').addEventListener('click', toggleAutoplay);
    $('budget').addEventListener('input', showBudget);

    document.addEventListener('keydown', (event) => {
        if (event.altKey || event.ctrlKey || event.metaKey) return;
        if (event.target instanceof HTMLInputElement && event.target.type !== 'radio') return;
        const direction = KEYS[event.key];
        if (direction) {
            event.preventDefault();
            playerMove(direction);
        } else if (event.key === 'h' || event.key === 'H') {
            hint();
        } else if (event.key === 'a' || event.key === 'A') {
            toggleAutoplay();
        }
    });

    // A swipe is a touch that travels at least SWIPE_PIXELS, mostly along one axis.
    let touchStart = null;
    $('board').addEventListener(
        'touchstart',
        (event) => {
            if (event.touches.length !== 1) return;
            touchStart = { x: event.touches[0].clientX, y: event.touches[0].clientY };
        },
        { passive: true },
    );
    $('board').addEventListener('touchend', (event) => {
        if (touchStart === null) return;
        const end = event.changedTouches[0];
        const dx = end.clientX - touchStart.x;
        const dy = end.clientY - touchStart.y;
        touchStart = null;
        if (Math.max(Math.abs(dx), Math.abs(dy)) < SWIPE_PIXELS) return;
        event.preventDefault();
        if (Math.abs(dx) > Math.abs(dy)) {
            playerMove(dx > 0 ? 'RIGHT' : 'LEFT');
        } else {
            playerMove(dy > 0 ? 'DOWN' : 'UP');
        }
    });

    // ?rules=standard|twos&seed=N replays a game; the form shows what it plays.
    const params = new URLSearchParams(location.search);
    const rulesName = params.get('rules') in RULES ? params.get('rules') : chosenRules();
    const seed = readSeed(params.get('seed') || '');
    document.querySelector(`input[name="rules"][value="${rulesName}"]`).checked = true;
    if (params.has('seed') && seed !== null) $('seed').value = String(seed);
    showBudget();
    startGame(rulesName, seed === null ? randomSeed() : seed);
    startEngine();
})();
