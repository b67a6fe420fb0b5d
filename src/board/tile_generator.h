#pragma once

#include <cassert>
#include <cstdint>

#include "board/board.h"
#include "board/spawn_model.h"

namespace tessmarin {

// Spacing of the generator states of consecutive games (the 64-bit golden
// ratio), and the state used instead of 0, from which xorshift never leaves.
inline constexpr std::uint64_t SEED_GAMMA = 0x9E3779B97F4A7C15ULL;

// The --seed of a one-game run whose generator starts as game `game`'s of a
// run with `seed` (game 1 of a run with seed s starts from s + SEED_GAMMA).
constexpr std::uint64_t replay_seed(std::uint64_t seed, std::uint64_t game) {
    return seed + (game - 1) * SEED_GAMMA;
}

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

// Puts a tile of `rank` into the k-th empty cell, counting from 0 in
// ascending cell order. The board must have more than k empty cells.
constexpr Board place_in_empty_cell(Board board, unsigned k, Rank rank) {
    for (unsigned cell = 0; cell < 16; ++cell) {
        if (cell_rank(board, cell) != 0) continue;
        if (k == 0) return board | (Board{rank} << (4 * cell));
        --k;
    }
    assert(false && "the board has no k-th empty cell");
    return board;
}

// A fraction u in [0, 1): the top 24 bits of the generator's next number,
// exact in a float.
constexpr float draw_fraction(XorShift64& rng) {
    constexpr float TWO_TO_MINUS_24 = 1.0f / 16777216.0f;
    return static_cast<float>(rng.next_u64() >> 40) * TWO_TO_MINUS_24;
}

// The rank of a new tile whose cell has been drawn. Under the 2-only rule it
// is always 1 and nothing is drawn, so those games see exactly the draws they
// always did. Otherwise one more draw decides: a fraction u (draw_fraction)
// gives a 2 when u < p2 and a 4 otherwise.
constexpr Rank draw_rank(XorShift64& rng, SpawnModel rule) {
    if (rule.twos_only()) return 1;
    return draw_fraction(rng) < rule.p2 ? Rank{1} : Rank{2};
}

// Two tiles in two different cells: the first anywhere, the second among the
// 15 cells left, each cell drawn before its tile's rank. Computed directly,
// since count_empty reads an empty board as 0.
constexpr Board initial_board(XorShift64& rng, SpawnModel rule = {}) {
    const auto a = static_cast<unsigned>(rng.next_u64() % 16);
    const Rank rank_a = draw_rank(rng, rule);
    auto b = static_cast<unsigned>(rng.next_u64() % 15);
    const Rank rank_b = draw_rank(rng, rule);
    if (b >= a) ++b;
    return (Board{rank_a} << (4 * a)) | (Board{rank_b} << (4 * b));
}

// A new tile in one of the empty cells, each equally likely: first the cell,
// then its rank. A full board is returned unchanged and consumes no draw.
constexpr Board spawn_tile(Board board, XorShift64& rng, SpawnModel rule = {}) {
    const unsigned empty = count_empty(board);
    if (empty == 0) return board;
    const auto k = static_cast<unsigned>(rng.next_u64() % empty);
    return place_in_empty_cell(board, k, draw_rank(rng, rule));
}

}  // namespace tessmarin
