#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessmarin {

// The 4x4 grid packed into 64 bits: cell k = 4 * row + column holds its rank
// in bits 4k..4k+3. Row 0 is the top row, column 0 the left column.
using Board = std::uint64_t;

// A tile exponent: 0 is an empty cell, r >= 1 is the tile 2^r, 15 (32768) is
// the largest tile a cell can hold.
using Rank = std::uint8_t;

// Four cells of one row (or of one column of the transposed board); cell i in
// bits 4i..4i+3, cell 0 at the left (or top) end.
using Row = std::uint16_t;

inline constexpr Rank MAX_RANK = 15;

enum class Direction : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };

// Every loop over moves runs in this order, and per-direction arrays use it as index.
inline constexpr std::array<Direction, 4> DIRECTIONS = {Direction::Up, Direction::Down,
                                                        Direction::Left, Direction::Right};
inline constexpr std::array<std::string_view, 4> DIRECTION_NAMES = {"UP", "DOWN", "LEFT", "RIGHT"};

constexpr std::size_t index_of(Direction dir) { return static_cast<std::size_t>(dir); }
constexpr std::string_view direction_name(Direction dir) { return DIRECTION_NAMES[index_of(dir)]; }
// The chosen move as replies and reports print it: "NONE" when there is no move.
constexpr std::string_view direction_name_or_none(std::optional<Direction> dir) {
    return dir ? direction_name(*dir) : std::string_view("NONE");
}

// Row k (0 to 3) of the board.
constexpr Row row_of(Board board, unsigned k) {
    assert(k < 4);
    return static_cast<Row>((board >> (16 * k)) & 0xFFFF);
}

// The rank in cell 0 to 15 of the board (or 0 to 3 of a row).
constexpr Rank cell_rank(Board board, unsigned cell) {
    assert(cell < 16);
    return static_cast<Rank>((board >> (4 * cell)) & 0xF);
}

// Exchanges cell (r, c) with cell (c, r): first the off-diagonal cells of
// each 2x2 block, then the two off-diagonal 2x2 blocks, each by swapping the
// bits under a mask with those a fixed distance above them. It is its own
// inverse.
constexpr Board transpose(Board b) {
    Board t = (b ^ (b >> 12)) & 0x0000F0F00000F0F0ULL;
    b ^= t ^ (t << 12);
    t = (b ^ (b >> 24)) & 0x00000000FF00FF00ULL;
    return b ^ t ^ (t << 24);
}

// Cell i of a row placed in row i of column 0 of a board: a row of the
// transposed board put back as a column.
constexpr Board spread_row(Row row) {
    const Board x = row;
    return (x | (x << 12) | (x << 24) | (x << 36)) & 0x000F000F000F000FULL;
}

// One flag bit per empty cell: bit 4k is set exactly when cell k is empty.
constexpr Board empty_cell_flags(Board b) {
    Board x = b | (b >> 2);
    x |= x >> 1;
    return ~x & 0x1111111111111111ULL;
}

// Number of empty cells, modulo 16: the empty board gives 0, so a caller
// that may meet it must tell it apart.
constexpr unsigned count_empty(Board b) {
    Board x = empty_cell_flags(b);
    x += x >> 32;
    x += x >> 16;
    x += x >> 8;
    x += x >> 4;
    return static_cast<unsigned>(x & 0xF);
}

constexpr Rank max_rank(Board b) {
    Rank best = 0;
    for (unsigned cell = 0; cell < 16; ++cell) {
        const Rank r = cell_rank(b, cell);
        if (r > best) best = r;
    }
    return best;
}

// The sum of the tile values on the board.
constexpr std::uint64_t tile_sum(Board b) {
    std::uint64_t sum = 0;
    for (unsigned cell = 0; cell < 16; ++cell) {
        const Rank r = cell_rank(b, cell);
        if (r != 0) sum += std::uint64_t{1} << r;
    }
    return sum;
}

// The score the board's tiles were built with, had every tile come as a 2:
// merging two 2^(r-1) into 2^r scores 2^r, so a tile of rank r is worth
// (r - 1) * 2^r. A move changes it by exactly the score of its merges (but
// for two 32768s, which give one), and a new 2 adds nothing, so two boards of
// one search differ in it by what the moves between them scored.
constexpr std::uint64_t built_score(Board b) {
    std::uint64_t sum = 0;
    for (unsigned cell = 0; cell < 16; ++cell) {
        const Rank r = cell_rank(b, cell);
        if (r > 1) sum += std::uint64_t{r - 1u} << r;
    }
    return sum;
}

// Number of different non-zero ranks on the board.
constexpr unsigned distinct_ranks(Board b) {
    unsigned seen = 0;
    for (unsigned cell = 0; cell < 16; ++cell) seen |= 1u << cell_rank(b, cell);
    return static_cast<unsigned>(std::popcount(seen & ~1u));
}

}  // namespace tessmarin
