#pragma once

#include "board/board.h"
#include "board/tables.h"

namespace tessmarin {

// The change LEFT makes to each row of `b`.
inline std::uint64_t left_deltas(const EngineTables& tables, Board b) {
    return std::uint64_t{left_change(tables.row_moves[row_of(b, 0)])} |
           (std::uint64_t{left_change(tables.row_moves[row_of(b, 1)])} << 16) |
           (std::uint64_t{left_change(tables.row_moves[row_of(b, 2)])} << 32) |
           (std::uint64_t{left_change(tables.row_moves[row_of(b, 3)])} << 48);
}

// The change RIGHT makes to each row of `b`.
inline std::uint64_t right_deltas(const EngineTables& tables, Board b) {
    return std::uint64_t{right_change(tables.row_moves[row_of(b, 0)])} |
           (std::uint64_t{right_change(tables.row_moves[row_of(b, 1)])} << 16) |
           (std::uint64_t{right_change(tables.row_moves[row_of(b, 2)])} << 32) |
           (std::uint64_t{right_change(tables.row_moves[row_of(b, 3)])} << 48);
}

// The XOR difference between the board before and after moving in `dir`; zero
// exactly when the move is illegal. UP and DOWN are LEFT and RIGHT on the
// transposed board.
inline std::uint64_t move_delta(const EngineTables& tables, Board b, Direction dir) {
    switch (dir) {
        case Direction::Left:
            return left_deltas(tables, b);
        case Direction::Right:
            return right_deltas(tables, b);
        case Direction::Up:
            return transpose(left_deltas(tables, transpose(b)));
        case Direction::Down:
            return transpose(right_deltas(tables, transpose(b)));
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

// The static score of a board `b` whose transpose is `cols`: its columns' sum
// plus its rows' sum.
inline float evaluate_lines(const EngineTables& tables, Board b, Board cols) {
    const float rows = sum_row_scores(tables, b);
    const float columns = sum_row_scores(tables, cols);
    return columns + rows;
}

// The static score of a board.
inline float evaluate_board(const EngineTables& tables, Board b) {
    return evaluate_lines(tables, b, transpose(b));
}

}  // namespace tessmarin
