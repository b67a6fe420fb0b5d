#pragma once

#include <cstdint>
#include <limits>

#include "board/board.h"
#include "board/moves.h"
#include "board/tables.h"
#include "search/clock.h"
#include "search/transposition_table.h"

namespace tessmarin {

// A chance node reached with a smaller probability is scored statically.
inline constexpr float PROBABILITY_CUTOFF = 0.0001f;
// Added to the static score of a position without any legal move.
inline constexpr float GAME_OVER_PENALTY = -1000000.0f;
// The clock is read at every 1,024th chance node, which bounds the overshoot
// past a deadline while keeping clock reads off almost every node.
inline constexpr std::uint64_t CLOCK_CHECK_INTERVAL = 1024;

// The state of one deepening iteration, passed through the whole recursion.
// Once `aborted` is set the values returned are meaningless and the walk
// unwinds without storing anything.
template <typename Clock>
struct SearchContext {
    MonoTime deadline;
    const EngineTables& tables;
    TranspositionTable& tt;
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::uint8_t depth = 0;  // move nodes open between the root and the current node
    std::uint8_t depth_limit = 3;
    bool aborted = false;
};

template <typename Clock>
float max_node(SearchContext<Clock>& ctx, Board board, float probability);

// The expected value of `board` before the next tile 2 spawns on it.
template <typename Clock>
float chance_node(SearchContext<Clock>& ctx, Board board, float probability) {
    // 1. Count the node; every 1,024th one reads the clock.
    if (++ctx.nodes % CLOCK_CHECK_INTERVAL == 0 && Clock::now() >= ctx.deadline) {
        ctx.aborted = true;
        return 0.0f;
    }
    // 2. Leaf: too unlikely or deep enough.
    if (probability < PROBABILITY_CUTOFF || ctx.depth >= ctx.depth_limit) {
        return evaluate_board(ctx.tables, board);
    }
    // 3. A stored value computed with at least as much depth below it answers the node.
    if (const auto* entry = ctx.tt.find(board); entry && entry->depth <= ctx.depth) {
        ++ctx.tt_hits;
        return entry->value;
    }
    // 4. A 2 in each empty cell, in ascending cell order, with equal probability.
    const unsigned empty = count_empty(board);
    const float weight = static_cast<float>(empty);
    const float child_probability = probability / weight;
    float sum = 0.0f;
    for (unsigned cell = 0; cell < 16; ++cell) {
        if (cell_rank(board, cell) != 0) continue;
        const float value = max_node(ctx, board | (Board{1} << (4 * cell)), child_probability);
        if (ctx.aborted) return 0.0f;
        sum = sum + value;
    }
    const float value = sum / weight;
    ctx.tt.store(board, {value, ctx.depth});
    return value;
}

// The value of `board` with the player to move: the best chance-node value
// over the legal moves, or the game-over value when there is none.
template <typename Clock>
float max_node(SearchContext<Clock>& ctx, Board board, float probability) {
    ++ctx.depth;
    float best = -std::numeric_limits<float>::infinity();
    for (Direction dir : DIRECTIONS) {
        const std::uint64_t delta = move_delta(ctx.tables, board, dir);
        if (delta == 0) continue;
        const float value = chance_node(ctx, board ^ delta, probability);
        if (ctx.aborted) return 0.0f;
        if (value > best) best = value;
    }
    --ctx.depth;
    if (best != -std::numeric_limits<float>::infinity()) return best;
    return evaluate_board(ctx.tables, board) + GAME_OVER_PENALTY;
}

}  // namespace tessmarin
