#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "board/board.h"

namespace tessmarin {

inline constexpr std::size_t ROW_COUNT = 65536;

// The five per-row tables every move and every score is read from. Move
// entries hold the change (old XOR new), so a zero entry means the row cannot
// move that way and a whole board is updated with one XOR.
struct EngineTables {
    std::array<std::uint16_t, ROW_COUNT> row_left;   // slide toward cell 0
    std::array<std::uint16_t, ROW_COUNT> row_right;  // slide toward cell 3
    std::array<std::uint64_t, ROW_COUNT> col_up;     // row_left spread as column 0 of a board
    std::array<std::uint64_t, ROW_COUNT> col_down;   // row_right spread as column 0 of a board
    std::array<float, ROW_COUNT> row_score;          // heuristic score of the line
};

// Builds all five tables in one pass over every row value. Runs at every start.
std::unique_ptr<const EngineTables> build_engine_tables();

// The rule of one move on one row, toward cell 0: tiles slide over gaps, equal
// neighbours merge once, pairing from cell 0; two 32768 tiles give one 32768.
Row slide_row(Row row);

// Cell i moved to cell 3 - i.
constexpr Row reverse_row(Row x) {
    return static_cast<Row>(((x & 0xF) << 12) | ((x & 0xF0) << 4) | ((x >> 4) & 0xF0) | (x >> 12));
}

// Cell i of the row placed in row i of column 0 of a board.
constexpr std::uint64_t spread_row(Row x) {
    const std::uint64_t v = x;
    return (v & 0xF) | ((v & 0xF0) << 12) | ((v & 0xF00) << 24) | ((v & 0xF000) << 36);
}

// Per-line score: 200000 + 270*empty + 700*merges - 47*min(D, I) - 11*S, each
// step rounded to single precision in that order.
float row_heuristic(Row row);

}  // namespace tessmarin
