#pragma once

#include <cstdint>

#include "board/board.h"

namespace tessmarin {

// Spacing of the generator states of consecutive games (the 64-bit golden
// ratio), and the state used instead of 0, from which xorshift never leaves.
inline constexpr std::uint64_t SEED_GAMMA = 0x9E3779B97F4A7C15ULL;

// The source of new tiles: one xorshift generator per game, nothing else
// draws from it.
class XorShift64 {
  public:
    // Game numbers start at 1. The sum wraps around in 64 bits.
    constexpr XorShift64(std::uint64_t seed, std::uint64_t game)
        : state_(seed + game * SEED_GAMMA) {
        if (state_ == 0) state_ = SEED_GAMMA;
    }

    constexpr std::uint64_t next_u64() {
        std::uint64_t x = state_;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        state_ = x;
        return x;
    }

    constexpr std::uint64_t state() const { return state_; }

  private:
    std::uint64_t state_;
};

// Puts a 2 into the k-th empty cell, counting from 0 in ascending cell order.
constexpr Board place_two_in_empty_cell(Board board, unsigned k) {
    for (unsigned cell = 0; cell < 16; ++cell) {
        if (cell_rank(board, cell) != 0) continue;
        if (k == 0) return board | (Board{1} << (4 * cell));
        --k;
    }
    return board;
}

// Two 2s in two different cells: the first anywhere, the second among the 15
// cells left. Computed directly, since count_empty reads an empty board as 0.
constexpr Board initial_board(XorShift64& rng) {
    const auto a = static_cast<unsigned>(rng.next_u64() % 16);
    auto b = static_cast<unsigned>(rng.next_u64() % 15);
    if (b >= a) ++b;
    return (Board{1} << (4 * a)) | (Board{1} << (4 * b));
}

// A 2 in one of the empty cells, each equally likely. A full board is
// returned unchanged and consumes no draw.
constexpr Board spawn_tile(Board board, XorShift64& rng) {
    const unsigned empty = count_empty(board);
    if (empty == 0) return board;
    return place_two_in_empty_cell(board, static_cast<unsigned>(rng.next_u64() % empty));
}

}  // namespace tessmarin
