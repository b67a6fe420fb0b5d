#pragma once

// What the expectimax recursion (search/expectimax_body.h) is built from: the
// checks a node makes, the table's rule, and how a chance node's spawns and
// their values are formed. Included only where the recursion is compiled:
// search/expectimax.cpp, and the recursion tests.

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "board/board.h"
#include "board/moves.h"
#include "search/expectimax.h"
#include "search/spawn_moves.h"

namespace tessmarin::detail {

// The headroom of a search the probability cutoff did not cut.
inline constexpr float NO_HEADROOM = std::numeric_limits<float>::infinity();

// Whether the iteration must stop at a check: it has counted its node limit
// (or, with threads, all of them together the iteration's), another thread
// stopped, the table ran out of memory, or the deadline has passed (the clock
// is read only when none of the others holds). If not, sets the next check.
// Kept out of line: it runs once per 1,024 nodes, and inlined into every node
// it would crowd the hot path.
template <typename Context>
[[gnu::noinline, gnu::cold]] bool must_stop(Context& ctx) {
    std::uint64_t left = ctx.node_limit - std::min(ctx.nodes, ctx.node_limit);
    if (ctx.shared) {
        // Relaxed is enough: see SharedBudget.
        const std::uint64_t added = ctx.nodes - ctx.shared_nodes;
        ctx.shared_nodes = ctx.nodes;
        const std::uint64_t total =
            ctx.shared->nodes.fetch_add(added, std::memory_order_relaxed) + added;
        left = std::min(left, ctx.shared->limit - std::min(total, ctx.shared->limit));
        if (ctx.shared->stop.load(std::memory_order_relaxed)) left = 0;
    }
    if (left != 0 && !ctx.tt.out_of_memory() && ctx.clock() < ctx.deadline) {
        ctx.next_check = ctx.nodes + std::min(CLOCK_CHECK_INTERVAL, left);
        return false;
    }
    ctx.aborted = true;
    if (ctx.shared) ctx.shared->stop.store(true, std::memory_order_relaxed);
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
    if constexpr (Context::STRONG) {
        return probability < ctx.cutoff || ctx.depth >= ctx.depth_limit;
    } else {
        return probability < PROBABILITY_CUTOFF || ctx.depth >= ctx.depth_limit;
    }
}

// The table hashes of the boards after each move.
inline MoveHashes hashes_of_moves(Board board, const MoveDeltas& delta) {
    MoveHashes hashes;
    for (std::size_t dir = 0; dir < 4; ++dir) hashes[dir] = board_hash(board ^ delta[dir]);
    return hashes;
}

// Starts loading the table buckets of the chance nodes after each `legal` move.
template <typename Table>
inline void prefetch_moves(const Table& tt, unsigned legal, const MoveHashes& hashes) {
    for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
        tt.prefetch(hashes[static_cast<unsigned>(std::countr_zero(rest))]);
    }
}

// The depth left below a chance node at the current depth counter.
template <typename Context>
inline std::uint8_t remaining_depth(const Context& ctx) {
    return static_cast<std::uint8_t>(ctx.depth_limit - ctx.depth);
}

// Whether a lookup found an entry.
inline bool found(const TableEntry& entry) { return entry.depth != ABSENT_DEPTH; }
inline bool found(const StrongEntry& entry) { return entry.found; }

// The table's rule. By default: a value stored at a depth counter no greater
// than the node's, so computed with at least as much depth below it, answers
// the node (an ABSENT_DEPTH lookup answers nothing); any other node is
// computed afresh and its entry replaced. Under the strong rule, the one of
// strong_table.h, over remaining depths and probabilities.
template <typename Context>
inline bool answers(const Context& ctx, const typename Context::Table::Entry& entry,
                    float probability) {
    if constexpr (Context::STRONG) {
        return strong_rule_answers(entry, remaining_depth(ctx), probability / ctx.cutoff);
    } else {
        return entry.depth <= ctx.depth;
    }
}

// The value a table's entry gives a node reached with `probability`.
template <typename Context>
inline typename Context::Value entry_value(const Context& ctx,
                                           const typename Context::Table::Entry& entry,
                                           float probability) {
    if constexpr (Context::STRONG) {
        return {entry.value, entry.probability_bound / (probability / ctx.cutoff),
                entry.depth_bound};
    } else {
        return entry.value;
    }
}

// Stores a chance node's value computed at the current depth counter,
// replacing the board's entry if the table `has_entry` for it. No board recurs
// below itself (a spawn raises the sum of the tiles, a move keeps it, and only
// a merge of two 32768s lowers it, by more than ten spawns add), so a board
// absent when probed is still absent when its value is stored, unless another
// thread stored it meanwhile (a shared table always looks for the key). Under
// the strong rule the entry keeps what the node's search saw.
template <typename Context>
inline void store(Context& ctx, std::uint64_t key_hash, bool has_entry,
                  const typename Context::Value& value, float probability) {
    if constexpr (Context::STRONG) {
        const StrongEntry entry{value.value, remaining_depth(ctx), value.depth_bound,
                                probability / ctx.cutoff * value.headroom, true};
        if (ctx.tt.store_hashed(key_hash, entry, has_entry)) ++ctx.new_entries;
    } else {
        const bool fresh = ctx.tt.store_hashed(key_hash, TableEntry{value, ctx.depth}, has_entry);
        if constexpr (!std::is_same_v<typename Context::Table, TranspositionTable>) {
            if (fresh) ++ctx.new_entries;
        }
    }
}

// What a node reports, by kind. The default search's values are plain
// floats; the strong search's carry what their search saw, combined the way
// their values are: a node's search saw what each of its children's saw.

// The value of `score`, static, of a chance node at the current depth counter
// reached with `probability` (a leaf: by the cutoff, or by the depth limit).
template <typename Context>
inline typename Context::Value leaf_value(const Context& ctx, float score, float probability) {
    if constexpr (Context::STRONG) {
        // A leaf by the depth limit is one at any probability.
        if (ctx.depth >= ctx.depth_limit) return {score, NO_HEADROOM, true};
        return {score, ctx.cutoff / probability, false};
    } else {
        return score;
    }
}

// The value of a lost position: nothing below it.
template <typename Context>
inline typename Context::Value final_value(float score) {
    if constexpr (Context::STRONG) {
        return {score, NO_HEADROOM, false};
    } else {
        return score;
    }
}

inline float score_of(float value) { return value; }
inline float score_of(const StrongValue& value) { return value.value; }

// The best of a move node so far and a move's value: the larger (the first of
// equal values kept), and all that both searches saw.
inline void take_better(float& best, float value) { best = std::max(best, value); }
inline void take_better(StrongValue& best, const StrongValue& value) {
    best.value = std::max(best.value, value.value);
    best.headroom = std::min(best.headroom, value.headroom);
    best.depth_bound = best.depth_bound || value.depth_bound;
}

// What a move node starts its best from: below every value.
template <typename Context>
inline typename Context::Value worst_value() {
    if constexpr (Context::STRONG) {
        return {NO_MOVE, NO_HEADROOM, false};
    } else {
        return NO_MOVE;
    }
}

// The value of a move node without a legal move: the game is lost. Kept out
// of line: it is rare, and inlined, the static score it computes would crowd
// the hot path.
[[gnu::noinline, gnu::cold]] inline float game_over_value(const EngineTables& tables, Board board) {
    return evaluate_board(tables, board) + GAME_OVER_PENALTY;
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
template <bool Fours>
inline StrongValue add_to_cell(const StrongValue& cell, unsigned k, float weight,
                               const StrongValue& value) {
    const bool first = k == 0 || !Fours;
    return {add_to_cell<Fours>(cell.value, k, weight, value.value),
            first ? value.headroom : std::min(cell.headroom, value.headroom),
            first ? value.depth_bound : cell.depth_bound || value.depth_bound};
}

// The running sum of a chance node's cells, and the next cell.
inline float add_cell(float sum, float cell) { return sum + cell; }
inline StrongValue add_cell(const StrongValue& sum, const StrongValue& cell) {
    return {sum.value + cell.value, std::min(sum.headroom, cell.headroom),
            sum.depth_bound || cell.depth_bound};
}

// A chance node's value: the sum of its cells over their number.
inline float mean(float sum, float weight) { return sum / weight; }
inline StrongValue mean(const StrongValue& sum, float weight) {
    return {sum.value / weight, sum.headroom, sum.depth_bound};
}

}  // namespace tessmarin::detail
