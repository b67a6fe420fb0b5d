'use strict';
// The page: draws the game of game.js, takes the player's keys and swipes,
// and asks the engines (engine-worker.js) for hints and autoplay moves. The
// page sends the engines serve request lines and reads their reply lines; it
// never waits for a search on its own thread.
//
// After every move the page dispatches a `tessmarin:move` event on `document`
// whose detail tells the move (see docs/web.md), for tests and tools.

(() => {
    const { DIRECTIONS, RULES, Game, parseReply } = TessmarinGame;

    const KEYS = { ArrowUp: 'UP', ArrowDown: 'DOWN', ArrowLeft: 'LEFT', ArrowRight: 'RIGHT' };
    const ARROWS = { UP: '↑', DOWN: '↓', LEFT: '←', RIGHT: '→' };
    const NAMES = { UP: 'Up', DOWN: 'Down', LEFT: 'Left', RIGHT: 'Right' };
    const ENGINES = { strong: 'Strong engine', contract: 'Reference engine' };
    // A touch that travels less than this is a tap, not a swipe.
    const SWIPE_PIXELS = 24;
    const MAX_SEED = 4294967295;
    // The strong engine's threads: one per core the browser reports, up to
    // this many (the search's pieces and a phone's cores give little beyond
    // it, and each thread is a worker with its own copy of the engine).
    // `?threads=N` asks for N instead (from 1 to 16), for tests and tools.
    const MAX_THREADS = 8;
    const MOST_THREADS_ASKED = 16;

    const $ = (id) => document.getElementById(id);
    const number = new Intl.NumberFormat('en-US');

    // What the page is doing. `generation` counts games, so that an engine reply
    // for a game or a position that has gone is recognised and dropped.
    const page = {
        game: null,
        generation: 0,
        autoplay: false,
        autoplayRun: 0,
        asking: 0,  // requests the engines have not answered yet
        engineReady: false,
        engineFailed: null,
        engine: { build: null, threads: 0 },
        engineMoves: 0,
        depthSum: 0,
        // What the status line says beside the state it follows (a hint, a
        // pause, a refused move), until the next move or game.
        note: '',
    };

    // The engines, in their worker (started last); a request waits in
    // `pending` for its reply.
    let worker = null;
    const pending = new Map();
    let nextId = 1;

    function engineMessage({ data }) {
        if ('ready' in data) {
            page.engineReady = true;
            page.engine = data.ready;
            document.body.dataset.engine = 'ready';
            document.body.dataset.build = data.ready.build;
            if (data.ready.threads === 0) chooseEngine('contract');
            showEngine();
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

    function threadsWanted() {
        const asked = Number(new URLSearchParams(location.search).get('threads'));
        if (Number.isInteger(asked) && asked >= 1) return Math.min(asked, MOST_THREADS_ASKED);
        return Math.max(1, Math.min(navigator.hardwareConcurrency || 1, MAX_THREADS));
    }

    // A page opened from a file gets no worker: it plays on without the engine.
    function startEngine() {
        try {
            worker = new Worker(`engine-worker.js?threads=${threadsWanted()}`);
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
        showEngine();
        updateControls();
    }

    function chosenEngine() {
        return document.querySelector('input[name="engine"]:checked').value;
    }

    function chooseEngine(name) {
        document.querySelector(`input[name="engine"][value="${name}"]`).checked = true;
    }

    // The engine's reply line to one request line.
    function ask(line, engine) {
        return new Promise((resolve, reject) => {
            const id = nextId;
            nextId += 1;
            pending.set(id, { resolve, reject });
            worker.postMessage({ id, line, engine });
        });
    }

    // Asks the chosen engine about the current position with the chosen
    // budget. Resolves with the request, the reply line and the parsed reply,
    // or with null when the position changed meanwhile or the engine refused it.
    async function consult() {
        const game = page.game;
        const generation = page.generation;
        const moves = game.moves;
        const request = game.request(budget());
        page.asking += 1;
        updateControls();
        let line;
        try {
            line = await ask(request, chosenEngine());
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
            showReplyLine(line.trim());
            note(`The engine refused the position: ${reply.message}`);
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
        $('game-over-score').textContent =
            `Score ${number.format(game.score)} in ${number.format(game.moves)} moves`;
    }

    function updateControls() {
        const ready = page.engineReady && page.engineFailed === null;
        const over = page.game === null || page.game.over;
        $('hint').disabled = !ready || over || page.asking > 0 || page.autoplay;
        $('autoplay').disabled = !ready || over;
        $('autoplay').textContent = page.autoplay ? 'Pause' : 'Autoplay';
        $('autoplay').setAttribute('aria-pressed', String(page.autoplay));
        showStatus();
    }

    // The status line, in plain words, from the page's state: what stops play
    // first, then what is going on, then the last note.
    function showStatus() {
        let text;
        if (page.game !== null && page.game.over) {
            const score = number.format(page.game.score);
            text = `No moves left: score ${score} in ${number.format(page.game.moves)} moves.`;
        } else if (page.engineFailed !== null) {
            text = 'The engine stopped; you can play on by hand.';
        } else if (page.autoplay) {
            text = 'Autoplay: the engine is playing.';
        } else if (!page.engineReady) {
            text = 'Loading the engine…';
        } else if (page.note !== '') {
            text = page.note;
        } else {
            text = 'Your move.';
        }
        $('status').textContent = text;
    }

    function note(text) {
        page.note = text;
        showStatus();
    }

    // Which engine plays, on which build and how many threads.
    function showEngine() {
        let text;
        if (page.engineFailed !== null) {
            text = `The engine stopped: ${page.engineFailed}`;
        } else if (!page.engineReady) {
            text = 'Loading…';
        } else if (chosenEngine() === 'contract') {
            text = 'Reference engine on one thread.';
        } else {
            const { build, threads } = page.engine;
            const on = threads === 1 ? 'one thread' : `${threads} threads`;
            let why = 'threaded build';
            if (build !== 'threads' && !crossOriginIsolated) {
                why = 'single-threaded build: this page is not cross-origin isolated';
            } else if (build !== 'threads') {
                why =
                    threadsWanted() === 1
                        ? 'single-threaded build'
                        : 'single-threaded build: the threaded one did not load';
            }
            text = `Strong engine on ${on} (${why}).`;
        }
        $('engine-info').textContent = text;
    }

    function budget() {
        return Number($('budget').value);
    }

    function showBudget() {
        $('budget-value').textContent = `${budget()} ms`;
    }

    // The reply line as the engine wrote it, able to wrap only after a bar or
    // a comma, never inside a number.
    function showReplyLine(line) {
        const code = $('engine-reply');
        code.replaceChildren();
        for (const part of line.split(/(?<=[|,])/)) {
            code.append(part, document.createElement('wbr'));
        }
    }

    function clearHint() {
        $('hint-box').dataset.state = 'empty';
        $('hint-arrow').hidden = true;
    }

    // The hint: the move as an arrow on the board, and each move's score as
    // how far it falls behind the best one's, rounded, so that the
    // differences show, not the digits they share.
    function showHint({ reply, line }) {
        showReplyLine(line);
        const best = reply.move === null ? null : Number(reply.scores[reply.move]);
        $('hint-move').textContent =
            reply.move === null ? 'none' : `${ARROWS[reply.move]} ${NAMES[reply.move]}`;
        for (const direction of DIRECTIONS) {
            const score = reply.scores[direction];
            let text = '–';
            if (direction === reply.move) {
                text = 'best';
            } else if (score !== null) {
                const behind = Math.round(best - Number(score));
                text = behind === 0 ? '0' : `−${number.format(behind)}`;
            }
            $(`hint-${direction}`).textContent = text;
            $(`hint-${direction}`).classList.toggle('best', direction === reply.move);
        }
        const nodes = number.format(reply.nodes);
        const ms = (reply.elapsedUs / 1000).toFixed(0);
        $('hint-search').textContent = `depth ${reply.depth}, ${nodes} nodes, ${ms} ms`;
        $('hint-box').dataset.state = 'shown';
        if (reply.move !== null) {
            $('hint-arrow').dataset.direction = reply.move;
            $('hint-arrow').hidden = false;
        }
    }

    function showSearch({ reply, line }) {
        showReplyLine(line);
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

    // The address bar names the game being played, so that it can be replayed
    // and shared; what else it asks for (threads) stays.
    function gameQuery(rulesName, seed) {
        const params = new URLSearchParams(location.search);
        params.set('rules', rulesName);
        params.set('seed', String(seed));
        return `?${params}`;
    }

    function startGame(rulesName, seed) {
        page.game = new Game(rulesName, seed);
        page.generation += 1;
        page.autoplay = false;
        page.engineMoves = 0;
        page.depthSum = 0;
        const query = gameQuery(rulesName, page.game.seed);
        history.replaceState(null, '', query);
        $('replay-link').href = query;
        $('replay-link').textContent = `${RULES[rulesName].label} game, seed ${page.game.seed}`;
        // The strong engine forgets the last game: its table and banked work.
        if (worker !== null) {
            ask('NEW', 'strong').catch((error) => engineStopped(error.message));
        }
        clearHint();
        clearSearch();
        drawBoard();
        note(`New game: ${RULES[rulesName].label.toLowerCase()} rules, seed ${page.game.seed}.`);
        updateControls();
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
        page.note = result.won ? '2048! The game goes on.' : '';
        if (page.game.over) page.autoplay = false;
        updateControls();
        return true;
    }

    // An arrow key or a swipe: pauses autoplay, and plays.
    function playerMove(direction) {
        if (page.game.over) return;
        const paused = page.autoplay;
        page.autoplay = false;
        if (!play(direction, 'player', null)) {
            note(`${NAMES[direction]} changes nothing.`);
        }
        if (paused) note('Autoplay paused.');
    }

    async function hint() {
        if ($('hint').disabled) return;
        $('hint-box').dataset.state = 'thinking';
        note('Thinking…');
        const answer = await consult();
        if (answer === null) {
            if (page.note === 'Thinking…') note('');
            if ($('hint-box').dataset.state === 'thinking') clearHint();
            return;
        }
        const { reply } = answer;
        showHint(answer);
        note(reply.move ? `Hint: ${NAMES[reply.move]} is best.` : 'No move left.');
    }

    // Plays the engine's moves until the game ends, the player pauses or the
    // engine refuses the position. A pause and a new start make a new run: the
    // old one stops at its next reply.
    async function autoplay() {
        page.autoplayRun += 1;
        const run = page.autoplayRun;
        page.autoplay = true;
        page.note = '';
        clearHint();
        updateControls();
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
            note('Autoplay paused.');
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

    // A new game: with the seed the player typed, which the box then forgets
    // (the next new game draws one), or a new one. The board gets the keys.
    $('new-game-form').addEventListener('submit', (event) => {
        event.preventDefault();
        const seed = readSeed($('seed').value);
        if (seed === null) {
            note(`A seed is a whole number from 0 to ${MAX_SEED}.`);
            return;
        }
        $('seed').value = '';
        $('seed').blur();
        startGame(chosenRules(), seed);
    });
    $('over-new-game').addEventListener('click', () => $('new-game').click());
    $('restart').addEventListener('click', () => $('new-game').click());
    $('hint').addEventListener('click', hint);
    $('autoplay').addEventListener('click', toggleAutoplay);
    $('budget').addEventListener('input', showBudget);
    for (const input of document.querySelectorAll('input[name="engine"]')) {
        input.addEventListener('change', () => {
            clearHint();
            showEngine();
        });
    }

    // The keys always play: arrows move the tiles wherever the focus is but
    // in the seed box, whose Enter (which starts the game) and Escape give the
    // keys back to the board; over the slider and the radio buttons they move
    // tiles, not the setting.
    document.addEventListener('keydown', (event) => {
        if (event.altKey || event.ctrlKey || event.metaKey) return;
        const target = event.target;
        if (target instanceof HTMLInputElement && !['radio', 'range'].includes(target.type)) {
            if (event.key === 'Escape') target.blur();
            return;
        }
        if (target instanceof HTMLInputElement && ['Enter', 'Escape'].includes(event.key)) {
            target.blur();
            return;
        }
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

    // ?rules=standard|twos&seed=N replays a game; the form shows its rules,
    // and its seed box stays empty, so that New game draws a new seed.
    const params = new URLSearchParams(location.search);
    const rulesName = params.get('rules') in RULES ? params.get('rules') : chosenRules();
    const seed = readSeed(params.get('seed') || '');
    document.querySelector(`input[name="rules"][value="${rulesName}"]`).checked = true;
    showBudget();
    showEngine();
    startGame(rulesName, seed === null ? randomSeed() : seed);
    startEngine();
})();
