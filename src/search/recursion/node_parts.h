#pragma once

// What the expectimax recursion (expectimax_body.h) is built from: the checks
// a node makes, the table's rule (rules.h), and how a chance node's spawns
// are formed. Included only where the recursion is compiled (compiled.h), and
// by the recursion tests.

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "board/board.h"
#include "board/moves.h"
#include "search/recursion/expectimax.h"
#include "search/recursion/rules.h"
#include "search/recursion/spawn_moves.h"

namespace tessmarin::detail {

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
    return probability < PROBABILITY_CUTOFF || ctx.depth >= ctx.depth_limit;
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

// Whether a lookup found an entry.
inline bool found(const TableEntry& entry) { return entry.depth != ABSENT_DEPTH; }
inline bool found(const StrongEntry& entry) { return entry.found; }

// Whether the table's entry answers a node reached with `probability` (the
// rule of the context's table, rules.h), and the value it gives it.
template <typename Context>
inline bool answers(const Context& ctx, const typename Context::Table::Entry& entry,
                    float probability) {
    return RuleOf<Context>::answers(ctx, entry, probability);
}
template <typename Context>
inline typename Context::Value entry_value(const Context& ctx,
                                           const typename Context::Table::Entry& entry,
                                           float probability) {
    return RuleOf<Context>::entry_value(ctx, entry, probability);
}

// Stores a chance node's value computed at the current depth counter,
// replacing the board's entry if the table `has_entry` for it. No board recurs
// below itself (a spawn raises the sum of the tiles, a move keeps it, and only
// a merge of two 32768s lowers it, by more than ten spawns add), so a board
// absent when probed is still absent when its value is stored, unless another
// thread stored it meanwhile (a shared table always looks for the key).
template <typename Context>
inline void store(Context& ctx, std::uint64_t key_hash, bool has_entry,
                  const typename Context::Value& value, float probability) {
    const bool fresh = ctx.tt.store_hashed(
        key_hash, RuleOf<Context>::entry_of(ctx, value, probability), has_entry);
    // The single-threaded table counts its own entries.
    if constexpr (!std::is_same_v<typename Context::Table, TranspositionTable>) {
        if (fresh) ++ctx.new_entries;
    }
}

// The value of `score`, static, of a chance node at the current depth counter
// reached with `probability` (a leaf: by the cutoff, or by the depth limit).
template <typename Context>
inline typename Context::Value leaf_value(const Context& ctx, float score, float probability) {
    return RuleOf<Context>::leaf(ctx, score, probability);
}

// The value of a lost position: nothing below it.
template <typename Context>
inline typename Context::Value final_value(float score) {
    return RuleOf<Context>::final(score);
}

// What a move node starts its best from: below every value.
template <typename Context>
inline typename Context::Value worst_value() {
    return RuleOf<Context>::worst();
}

// The value of a move node without a legal move: the game is lost. Kept out
// of line: it is rare, and inlined, the static score it computes would crowd
// the hot path.
[[gnu::noinline, gnu::cold]] inline float game_over_value(const EngineTables& tables, Board board) {
    return evaluate_board(tables, board) + GAME_OVER_PENALTY;
}
// The same under a network: what the tiles were built with, and nothing to
// come.
[[gnu::noinline, gnu::cold]] inline float game_over_value(Board board) {
    return static_cast<float>(built_score(board)) + GAME_OVER_PENALTY;
}
template <bool Net, typename Context>
inline float game_over_value(const Context& ctx, Board board) {
    if constexpr (Net) {
        return game_over_value(board);
    } else {
        return game_over_value(ctx.tables, board);
    }
}

// The static score of a chance node's board: by lines, or under the network.
template <bool Net, typename Context>
inline float static_score(const Context& ctx, Board board) {
    if constexpr (Net) {
        return network_score(*ctx.network, board);
    } else {
        return evaluate_board(ctx.tables, board);
    }
}

// The leaf move node on `board`, whose moves change it by `delta`, scored
// under the network (leaf_moves, by lines).
template <typename Context>
inline LeafMoves network_leaf_moves(const Context& ctx, Board board, const MoveDeltas& delta) {
    const unsigned legal = legal_moves(delta);
    float best = NO_MOVE;
    for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
        const auto dir = static_cast<unsigned>(std::countr_zero(rest));
        best = std::max(best, network_score(*ctx.network, board ^ delta[dir]));
    }
    return {bit_count_of_nibble(legal), best};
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

}  // namespace tessmarin::detail
