'use strict';
// The game the page plays: the board, the merge rule, the new tiles from a
// seeded generator, the score, and the engine's request and reply lines. Pure
// JavaScript with no page in it, so that Node tests it too.
//
// A board is an array of sixteen tile values, 0 for an empty cell, top row
// first and each row left to right: the order of the engine's request line.

(function (root, factory) {
    if (typeof module === 'object' && module.exports) {
        module.exports = factory();
    } else {
        root.TessmarinGame = factory();
    }
})(typeof self !== 'undefined' ? self : this, () => {
    // The engine's order of the directions: the order of its four scores.
    const DIRECTIONS = ['UP', 'DOWN', 'LEFT', 'RIGHT'];

    // The engine's largest tile: two of them merge into one of the same value.
    const MAX_TILE = 32768;
    const WIN_TILE = 2048;

    // The two rule sets: the chance of a new 4, and the p2 the engine's
    // request carries (the chance of a 2) so that it plans for those 4s.
    const RULES = {
        twos: { label: '2s only', fourChance: 0, p2: '1' },
        standard: { label: 'Standard', fourChance: 0.1, p2: '0.9' },
    };

    // For each direction, the four lines of cells, each from the side the tiles
    // move toward: LEFT takes a row from its left end, UP a column from the top.
    const LINES = {};
    for (const direction of DIRECTIONS) {
        LINES[direction] = [0, 1, 2, 3].map((k) =>
            [0, 1, 2, 3].map((i) => {
                switch (direction) {
                    case 'UP':
                        return 4 * i + k;
                    case 'DOWN':
                        return 4 * (3 - i) + k;
                    case 'LEFT':
                        return 4 * k + i;
                    default:
                        return 4 * k + (3 - i);
                }
            }),
        );
    }

    // One line toward its first cell: the tiles close up, and two equal
    // neighbours merge into one, pairing from the first cell, each tile at most
    // once. Returns the values, the points scored (each merged tile's value) and
    // the positions that hold a merged tile.
    function slideLine(values) {
        const tiles = values.filter((v) => v !== 0);
        const out = [];
        const merged = [];
        let points = 0;
        for (let i = 0; i < tiles.length; i += 1) {
            let value = tiles[i];
            if (i + 1 < tiles.length && tiles[i + 1] === value) {
                value = Math.min(2 * value, MAX_TILE);
                points += value;
                merged.push(out.length);
                i += 1;
            }
            out.push(value);
        }
        while (out.length < values.length) out.push(0);
        return { values: out, points, merged };
    }

    // The board a move leaves before its new tile, the points it scores, the
    // cells holding a merged tile and whether it changed anything (a move that
    // changes nothing is not allowed).
    function slide(board, direction) {
        const lines = LINES[direction];
        if (!lines) throw new Error(`unknown direction ${direction}`);
        const after = board.slice();
        const merged = [];
        let points = 0;
        for (const cells of lines) {
            const line = slideLine(cells.map((c) => board[c]));
            cells.forEach((c, i) => {
                after[c] = line.values[i];
            });
            for (const i of line.merged) merged.push(cells[i]);
            points += line.points;
        }
        const changed = after.some((v, c) => v !== board[c]);
        return { board: after, points, merged, changed };
    }

    function legalMoves(board) {
        return DIRECTIONS.filter((d) => slide(board, d).changed);
    }

    // mulberry32: a small generator of 32-bit state whose numbers depend only on
    // its seed, an unsigned 32-bit integer. Returns numbers in [0, 1).
    function seededRandom(seed) {
        let state = seed >>> 0;
        return () => {
            state = (state + 0x6d2b79f5) >>> 0;
            let t = state;
            t = Math.imul(t ^ (t >>> 15), t | 1);
            t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
            return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
        };
    }

    // A new tile in an empty cell: one draw picks the cell (the k-th empty cell
    // in board order, k = floor(draw * empty cells)), and in the standard game a
    // second draw its value (a 4 when the draw is below the chance of a 4).
    // Returns the cell and the value, or null on a full board.
    function placeTile(board, rules, random) {
        const empty = [];
        board.forEach((v, c) => {
            if (v === 0) empty.push(c);
        });
        if (empty.length === 0) return null;
        const cell = empty[Math.floor(random() * empty.length)];
        const value = rules.fourChance > 0 && random() < rules.fourChance ? 4 : 2;
        board[cell] = value;
        return { cell, value };
    }

    // One game: its rules, its seed and the state of the board. Every number
    // it draws comes from the seed, so the same seed and the same moves give
    // the same game.
    class Game {
        constructor(rulesName, seed) {
            if (!(rulesName in RULES)) throw new Error(`unknown rules ${rulesName}`);
            this.rulesName = rulesName;
            this.rules = RULES[rulesName];
            this.seed = seed >>> 0;
            this.random = seededRandom(this.seed);
            this.board = new Array(16).fill(0);
            this.score = 0;
            this.moves = 0;
            this.won = false;
            this.lastSpawn = null;
            this.lastMerged = [];
            placeTile(this.board, this.rules, this.random);
            this.lastSpawn = placeTile(this.board, this.rules, this.random);
        }

        get largest() {
            return Math.max(...this.board);
        }

        get over() {
            return legalMoves(this.board).length === 0;
        }

        // Plays a move: slides, scores and adds a new tile. Returns what
        // happened, or null when the move changes nothing (the game is as it
        // was). `won` is true on the move that first makes a 2048.
        play(direction) {
            const result = slide(this.board, direction);
            if (!result.changed) return null;
            const before = this.board;
            this.board = result.board;
            this.score += result.points;
            this.moves += 1;
            const firstWin = !this.won && this.largest >= WIN_TILE;
            this.won = this.won || firstWin;
            this.lastMerged = result.merged;
            this.lastSpawn = placeTile(this.board, this.rules, this.random);
            return {
                before,
                direction,
                after: this.board.slice(),
                points: result.points,
                spawn: this.lastSpawn,
                won: firstWin,
            };
        }

        // The engine's request for this board: "S|p2|budget|tiles".
        request(budgetMs) {
            return `S|${this.rules.p2}|${budgetMs}|${this.board.join(',')}`;
        }
    }

    // Reads the engine's reply line: a result (R) or a refusal (E). Throws on
    // anything else, which the engine never sends to a request.
    function parseReply(line) {
        const text = line.replace(/\n$/, '');
        const fields = text.split('|');
        if (fields[0] === 'E' && fields.length === 2) return { kind: 'E', message: fields[1] };
        if (fields[0] !== 'R' || fields.length !== 7) throw new Error(`not a reply: ${text}`);
        // Each direction's score as the engine wrote it, or null for X (a move
        // that changes nothing).
        const scores = {};
        for (const item of fields[6].split(',')) {
            const [direction, score] = item.split(':');
            scores[direction] = score === 'X' ? null : score;
        }
        return {
            kind: 'R',
            move: fields[1] === 'NONE' ? null : fields[1],
            depth: Number(fields[2]),
            nodes: Number(fields[3]),
            tableHits: Number(fields[4]),
            elapsedUs: Number(fields[5]),
            scores,
        };
    }

    return {
        DIRECTIONS,
        MAX_TILE,
        WIN_TILE,
        RULES,
        slide,
        legalMoves,
        seededRandom,
        placeTile,
        Game,
        parseReply,
    };
});
