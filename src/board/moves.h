#pragma once

#include "board/board.h"
#include "board/tables.h"

namespace tessmarin {

// The XOR difference between the board before and after moving in `dir`; zero
// exactly when the move is illegal. UP and DOWN read the columns through the
// transposed board, but the column tables are already laid out as columns of
// the original board, so nothing is transposed back.
inline std::uint64_t move_delta(const EngineTables& tables, Board b, Direction dir) {
    switch (dir) {
        case Direction::Left:
            return std::uint64_t{tables.row_left[row_of(b, 0)]} |
                   (std::uint64_t{tables.row_left[row_of(b, 1)]} << 16) |
                   (std::uint64_t{tables.row_left[row_of(b, 2)]} << 32) |
                   (std::uint64_t{tables.row_left[row_of(b, 3)]} << 48);
        case Direction::Right:
            return std::uint64_t{tables.row_right[row_of(b, 0)]} |
                   (std::uint64_t{tables.row_right[row_of(b, 1)]} << 16) |
                   (std::uint64_t{tables.row_right[row_of(b, 2)]} << 32) |
                   (std::uint64_t{tables.row_right[row_of(b, 3)]} << 48);
        case Direction::Up: {
            const Board t = transpose(b);
            return tables.col_up[row_of(t, 0)] ^ (tables.col_up[row_of(t, 1)] << 4) ^
                   (tables.col_up[row_of(t, 2)] << 8) ^ (tables.col_up[row_of(t, 3)] << 12);
        }
        case Direction::Down: {
            const Board t = transpose(b);
            return tables.col_down[row_of(t, 0)] ^ (tables.col_down[row_of(t, 1)] << 4) ^
                   (tables.col_down[row_of(t, 2)] << 8) ^ (tables.col_down[row_of(t, 3)] << 12);
        }
    }
    return 0;
}

inline Board apply_move(const EngineTables& tables, Board b, Direction dir) {
    return b ^ move_delta(tables, b, dir);
}

// Sum of row_score over the four rows of a board, added from row 0 down.
inline float sum_row_scores(const EngineTables& tables, Board b) {
    return ((tables.row_score[row_of(b, 0)] + tables.row_score[row_of(b, 1)]) +
            tables.row_score[row_of(b, 2)]) +
           tables.row_score[row_of(b, 3)];
}

// The static score of a board: its columns' sum plus its rows' sum.
inline float evaluate_board(const EngineTables& tables, Board b) {
    const float rows = sum_row_scores(tables, b);
    const float columns = sum_row_scores(tables, transpose(b));
    return columns + rows;
}

}  // namespace tessmarin
