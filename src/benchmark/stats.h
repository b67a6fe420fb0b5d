#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "board/board.h"
#include "util/types.h"

namespace tessmarin {

// The threshold tiles counted by the benchmark: 2048 (rank 11) to 32768 (rank 15).
inline constexpr Rank FIRST_THRESHOLD_RANK = 11;
inline constexpr std::size_t THRESHOLD_COUNT = 5;

// Why a game ended.
enum class GameEnd : std::uint8_t {
    Lost,     // no move changes its board
    MoveCap,  // its move counter passed the cap
    Target,   // its largest tile reached its position's target (--positions)
};

// One finished game.
struct GameStats {
    std::uint64_t moves = 0;
    std::uint64_t depth_sum = 0;  // search depth summed over the played moves
    u128 elapsed_us_sum = 0;      // search time summed over the played moves
    Rank final_max_rank = 0;
    Board final_board = 0;
    GameEnd end = GameEnd::Lost;
    std::optional<std::uint64_t> position{};  // the position it started from, from 1
};

// Running totals over the games finished so far.
struct BenchmarkTotals {
    // reached[i]: games whose largest tile reached rank 11 + i.
    std::array<std::uint64_t, THRESHOLD_COUNT> reached{};
    std::uint64_t total_moves = 0;
    std::uint64_t total_depth = 0;
    u128 total_elapsed_us = 0;
    std::uint64_t reached_target = 0;  // games that reached their position's target
};

// A game counts towards every threshold its largest tile reaches.
constexpr void add_game(BenchmarkTotals& totals, const GameStats& game) {
    for (std::size_t i = 0; i < THRESHOLD_COUNT; ++i) {
        if (game.final_max_rank >= FIRST_THRESHOLD_RANK + i) ++totals.reached[i];
    }
    totals.total_moves += game.moves;
    totals.total_depth += game.depth_sum;
    totals.total_elapsed_us += game.elapsed_us_sum;
    if (game.end == GameEnd::Target) ++totals.reached_target;
}

}  // namespace tessmarin
