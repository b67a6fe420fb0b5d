#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "board/board.h"
#include "board/moves.h"
#include "board/spawn_model.h"
#include "board/tables.h"
#include "search/clock.h"
#include "search/shared_table.h"
#include "search/spawn_moves.h"
#include "search/transposition_table.h"

namespace tessmarin {

// A chance node reached with a smaller probability is scored statically.
inline constexpr float PROBABILITY_CUTOFF = 0.0001f;
// Added to the static score of a position without any legal move.
inline constexpr float GAME_OVER_PENALTY = -1000000.0f;
// The clock is read at every 1,024th chance node, which bounds the overshoot
// past a deadline while keeping clock reads off almost every node.
inline constexpr std::uint64_t CLOCK_CHECK_INTERVAL = 1024;
// A chance node's board follows a legal move, which keeps at least one tile
// and leaves at least one cell free: it has 1 to 15 empty cells.
inline constexpr unsigned MAX_EMPTY_CELLS = 15;

// The state of one deepening iteration, passed through the whole recursion:
// of the whole iteration, or of one thread's part of it in a parallel search,
// whose threads share a SharedTable. Once `aborted` is set the values
// returned are meaningless and the walk unwinds without storing anything.
template <typename ClockType, typename TableType = TranspositionTable>
struct SearchContext {
    using Clock = ClockType;
    using Table = TableType;
    static constexpr bool SHARED = std::is_same_v<Table, SharedTable>;

    MonoTime deadline;
    const EngineTables& tables;
    Table& tt;
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::uint8_t depth = 0;  // move nodes open between the root and the current node
    std::uint8_t depth_limit = 3;
    bool aborted = false;
    SpawnModel spawn{};             // what a new tile may be, fixed for the whole search
    std::uint64_t new_entries = 0;  // entries stored into free slots of a shared table
    // The count at which the walk stops to check whether it must: every
    // 1,024th node, and the node limit.
    std::uint64_t next_check = CLOCK_CHECK_INTERVAL;
    // The walk stops once it has counted this many chance nodes (a budget in
    // work); without one, only the deadline and the table's memory stop it.
    std::uint64_t node_limit = std::numeric_limits<std::uint64_t>::max();

    // Stops the walk at `limit` chance nodes (the largest count: no limit);
    // at least 1, before any is counted.
    void limit_nodes(std::uint64_t limit) {
        assert(limit >= 1 && nodes == 0);
        node_limit = limit;
        next_check = std::min(next_check, limit);
    }
};

namespace detail {

// Whether the iteration must stop at a check: it has counted its node limit,
// the table ran out of memory, or the deadline has passed (the clock is read
// only when neither of the others holds). If not, sets the next check.
template <typename Context>
inline bool must_stop(Context& ctx) {
    if (ctx.nodes < ctx.node_limit && !ctx.tt.out_of_memory() &&
        Context::Clock::now() < ctx.deadline) {
        ctx.next_check = std::min(ctx.nodes + CLOCK_CHECK_INTERVAL, ctx.node_limit);
        return false;
    }
    ctx.aborted = true;
    return true;
}

// Counts a chance node and, at a check (every 1,024th node, and the node
// limit), says whether the iteration must stop. True when it must: the walk
// then unwinds.
template <typename Context>
inline bool stop_after_node(Context& ctx) {
    if (++ctx.nodes != ctx.next_check) return false;
    return must_stop(ctx);
}

// Counts `count` chance nodes at once, as stop_after_node would one by one:
// passing a check checks there, and a stop leaves the count at that check.
template <typename Context>
inline bool stop_after_nodes(Context& ctx, unsigned count) {
    assert(count < CLOCK_CHECK_INTERVAL);
    const std::uint64_t after = ctx.nodes + count;
    if (after >= ctx.next_check) {
        ctx.nodes = ctx.next_check;
        if (must_stop(ctx)) return true;
    }
    ctx.nodes = after;
    return false;
}

// Whether chance nodes at the current depth counter, reached with
// `probability`, are leaves.
template <typename Context>
inline bool is_leaf(const Context& ctx, float probability) {
    return probability < PROBABILITY_CUTOFF || ctx.depth >= ctx.depth_limit;
}

inline MoveHashes hashes_of_moves(Board board, const MoveDeltas& delta) {
    MoveHashes hashes;
    for (std::size_t dir = 0; dir < 4; ++dir) {
        hashes[dir] = TranspositionTable::hash(board ^ delta[dir]);
    }
    return hashes;
}

// Starts loading the table buckets of the chance nodes after each `legal` move.
template <typename Table>
inline void prefetch_moves(const Table& tt, unsigned legal, const MoveHashes& hashes) {
    for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
        tt.prefetch(hashes[static_cast<unsigned>(std::countr_zero(rest))]);
    }
}

// The table's rule: a value stored at a depth counter no greater than the
// node's, so computed with at least as much depth below it, answers the node.
// Any other node is computed afresh and its entry replaced. An ABSENT lookup
// answers nothing.
template <typename Context>
inline bool answers(const Context& ctx, TranspositionTable::Entry entry) {
    return entry.depth <= ctx.depth;
}

// Stores a chance node's value computed at the current depth counter,
// replacing an entry for the board if `stored`. No board recurs below itself
// (a spawn raises the sum of the tiles, a move keeps it, and only a merge of
// two 32768s lowers it, by more than ten spawns add), so a board absent when
// probed is still absent when its value is stored, unless another thread
// stored it meanwhile: a shared table always looks for the key.
template <typename Context>
inline void store(Context& ctx, std::uint64_t key_hash, bool stored, float value) {
    const TranspositionTable::Entry entry{value, ctx.depth};
    if constexpr (Context::SHARED) {
        if (ctx.tt.store(key_hash, entry)) ++ctx.new_entries;
    } else if (stored) {
        ctx.tt.store_hashed(key_hash, entry);
    } else {
        ctx.tt.insert(key_hash, entry);
    }
}

// k, the `count` of empty cells of a chance node's board, as the divisor of its mean.
inline float empty_cell_weight(unsigned count) {
    assert(count >= 1 && count <= MAX_EMPTY_CELLS);
    return static_cast<float>(count);
}

// One kind of tile a chance node spawns in each of its empty cells.
struct SpawnKind {
    Rank rank;
    float weight;        // p2 or p4: the kind's share of its cell's value
    float probability;   // of the chance nodes after the moves that follow the spawn
    bool visited;        // a kind reached with probability 0 is not visited
    bool leaf_children;  // those chance nodes are leaves
};

// The kinds a chance node spawns, with `q` = p / k the probability of each
// cell: a 2 alone, or with fours a 2 with q·p2 and a 4 with q·p4. The depth
// counter is already that of the move nodes below.
template <bool Fours, typename Context>
inline std::array<SpawnKind, Fours ? 2 : 1> spawn_kinds(const Context& ctx, float q) {
    if constexpr (Fours) {
        const float q2 = q * ctx.spawn.p2;
        const float q4 = q * ctx.spawn.p4;
        return {SpawnKind{1, ctx.spawn.p2, q2, q2 != 0.0f, is_leaf(ctx, q2)},
                SpawnKind{2, ctx.spawn.p4, q4, q4 != 0.0f, is_leaf(ctx, q4)}};
    } else {
        return {SpawnKind{1, 1.0f, q, true, is_leaf(ctx, q)}};
    }
}

// A cell's value after its kind `k` was worth `value`: with fours p2·v2, then
// + p4·v4 (a term whose kind was not visited left out); with 2s alone v.
template <bool Fours>
inline float add_to_cell(float cell, unsigned k, float weight, float value) {
    if constexpr (Fours) return k == 0 ? weight * value : cell + weight * value;
    return value;
}

// The recursion, compiled once for every processor and once more for the
// AVX2 path (util/instruction_set.h) with its own kernels for the lines of a
// chance node. Both copies are this one body, so they give the same bits.
namespace portable {
using Lines = ScalarLines;
#include "search/expectimax_body.h"
}  // namespace portable

#if TESSMARIN_HAS_AVX2_PATH
TESSMARIN_AVX2_BEGIN
namespace avx2 {
using Lines = VectorLines;
#include "search/expectimax_body.h"
}  // namespace avx2
TESSMARIN_AVX2_END
#endif

}  // namespace detail

// The expected value of `board` before the next tile spawns on it, on the
// path the tables were built for. With 2s alone the search runs code that does
// no work for 4s.
template <typename Clock, typename Table>
float chance_node(SearchContext<Clock, Table>& ctx, Board board, float probability) {
    const bool twos = ctx.spawn.twos_only();
#if TESSMARIN_HAS_AVX2_PATH
    if (ctx.tables.instruction_set == InstructionSet::Avx2) {
        return twos ? detail::avx2::chance_node<false>(ctx, board, probability)
                    : detail::avx2::chance_node<true>(ctx, board, probability);
    }
#endif
    return twos ? detail::portable::chance_node<false>(ctx, board, probability)
                : detail::portable::chance_node<true>(ctx, board, probability);
}

// The value of `board` with the player to move: the best chance-node value
// over the legal moves, or the game-over value when there is none.
template <typename Clock, typename Table>
float max_node(SearchContext<Clock, Table>& ctx, Board board, float probability) {
    const bool twos = ctx.spawn.twos_only();
#if TESSMARIN_HAS_AVX2_PATH
    if (ctx.tables.instruction_set == InstructionSet::Avx2) {
        return twos ? detail::avx2::max_node<false>(ctx, board, probability)
                    : detail::avx2::max_node<true>(ctx, board, probability);
    }
#endif
    return twos ? detail::portable::max_node<false>(ctx, board, probability)
                : detail::portable::max_node<true>(ctx, board, probability);
}

}  // namespace tessmarin
