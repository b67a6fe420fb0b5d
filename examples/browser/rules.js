'use strict';
// The merge rule, computed on the bot's side so that every move the page makes
// can be checked against it. A board is an array of sixteen tile values (0 is
// an empty cell) in cell order: top row left to right, then the next row.

const DIRECTIONS = ['UP', 'DOWN', 'LEFT', 'RIGHT'];

const KEYS = { UP: 'ArrowUp', DOWN: 'ArrowDown', LEFT: 'ArrowLeft', RIGHT: 'ArrowRight' };

// For each direction, the four lines of cell indices, each listed from the side
// the tiles slide toward: UP lists a column from the top row down.
const LINES = {
    UP: [0, 1, 2, 3].map((c) => [c, c + 4, c + 8, c + 12]),
    DOWN: [0, 1, 2, 3].map((c) => [c + 12, c + 8, c + 4, c]),
    LEFT: [0, 1, 2, 3].map((r) => [4 * r, 4 * r + 1, 4 * r + 2, 4 * r + 3]),
    RIGHT: [0, 1, 2, 3].map((r) => [4 * r + 3, 4 * r + 2, 4 * r + 1, 4 * r]),
};

// Slides one line toward its index 0: tiles close up, and two equal neighbours
// merge once, pairing from index 0. Returns the new line and the merged value.
function slideLine(values) {
    const tiles = values.filter((v) => v !== 0);
    const out = [];
    let gained = 0;
    for (let i = 0; i < tiles.length; i += 1) {
        if (i + 1 < tiles.length && tiles[i] === tiles[i + 1]) {
            out.push(tiles[i] * 2);
            gained += tiles[i] * 2;
            i += 1;
        } else {
            out.push(tiles[i]);
        }
    }
    while (out.length < values.length) out.push(0);
    return { line: out, gained };
}

// The board a move gives before any new tile appears, whether the move changed
// anything (a move that changes nothing is not a move) and the points it scores.
function applyMove(board, direction) {
    const lines = LINES[direction];
    if (!lines) throw new Error(`unknown direction ${direction}`);
    const after = board.slice();
    let gained = 0;
    for (const cells of lines) {
        const slid = slideLine(cells.map((k) => board[k]));
        cells.forEach((k, i) => {
            after[k] = slid.line[i];
        });
        gained += slid.gained;
    }
    const changed = after.some((v, k) => v !== board[k]);
    return { board: after, changed, gained };
}

function legalMoves(board) {
    return DIRECTIONS.filter((d) => applyMove(board, d).changed);
}

// Compares the board the page shows after a move with the board the merge rule
// gives. The page may add one new 2 or 4 in a cell the move left empty; when
// `spawnExpected` is false it must add nothing. Returns null when they agree,
// otherwise a sentence saying how they differ.
function checkMoveResult(expected, shown, spawnExpected) {
    if (shown.length !== expected.length) return `page shows ${shown.length} cells`;
    const added = [];
    for (let k = 0; k < expected.length; k += 1) {
        if (expected[k] !== 0) {
            if (shown[k] !== expected[k]) {
                return `cell ${k} shows ${shown[k]} where the merge rule gives ${expected[k]}`;
            }
        } else if (shown[k] !== 0) {
            added.push(k);
        }
    }
    if (added.length > 1) return `${added.length} new tiles appeared (cells ${added.join(', ')})`;
    if (added.length === 1 && shown[added[0]] !== 2 && shown[added[0]] !== 4) {
        return `new tile ${shown[added[0]]} in cell ${added[0]} is neither 2 nor 4`;
    }
    if (spawnExpected && added.length === 0) return 'no new tile appeared';
    if (!spawnExpected && added.length === 1) return `a new tile appeared in cell ${added[0]}`;
    return null;
}

// Draws a board as four rows of right-aligned values, for messages.
function formatBoard(board) {
    const rows = [];
    for (let r = 0; r < 4; r += 1) {
        rows.push(
            board
                .slice(4 * r, 4 * r + 4)
                .map((v) => String(v).padStart(6))
                .join(''),
        );
    }
    return rows.join('\n');
}

module.exports = {
    DIRECTIONS,
    KEYS,
    slideLine,
    applyMove,
    legalMoves,
    checkMoveResult,
    formatBoard,
};
