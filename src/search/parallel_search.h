#pragma once

// The search with several threads: each iteration is cut at the chance nodes
// two moves below the root, and the threads take those pieces in order from a
// counter, sharing one SharedTable, while the calling thread also combines
// the pieces' values into the root scores exactly as the recursion would.
// Whatever one thread stores, the others reuse. Scores may differ from the
// single-threaded search's where the table's rule reuses a value computed at
// another probability (shared_table.h); node and hit counts are the sums over
// the threads and vary from run to run.

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "search/expectimax.h"
#include "search/root_search.h"
#include "search/shared_table.h"
#include "search/thread_pool.h"

namespace tessmarin {

// An iteration after one of fewer chance nodes than this runs on the calling
// thread alone: waking the others (tens of microseconds) would cost more than
// they could save.
inline constexpr std::uint64_t PARALLEL_MIN_NODES = 8192;

// A chance node at depth counter 1, the unit of work: the board after a root
// move, a spawn and one more move.
struct ParallelPiece {
    Board board = 0;
    float probability = 0.0f;
    float value = 0.0f;       // written by the thread that searched it
    std::uint64_t nodes = 0;  // that search's chance nodes
};

// A move node at depth counter 1: a root move's board with one tile spawned,
// and its chance children among the pieces.
struct ParallelSpawn {
    Board board = 0;
    unsigned root_direction = 0;
    unsigned shift = 0;  // of the spawned cell
    unsigned kind = 0;   // 0 for a 2, 1 for a 4
    float weight = 1.0f;
    unsigned first_piece = 0;
    unsigned pieces = 0;
};

// What one thread did in an iteration.
struct ParallelThreadTotals {
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::uint64_t new_entries = 0;
    bool aborted = false;
};

// Everything a parallel search keeps from one search to the next: its
// threads, its table, and room for an iteration's pieces.
struct ParallelWork {
    static constexpr std::size_t MAX_SPAWNS = 4 * MAX_EMPTY_CELLS * 2;
    static constexpr std::size_t MAX_PIECES = 4 * MAX_SPAWNS;

    // Work for `threads` threads (two or more), the calling one among them;
    // fails, with no thread left running, when the system refuses one.
    static Expected<std::unique_ptr<ParallelWork>, ModeError> start(unsigned threads);

    std::unique_ptr<ThreadPool> pool;
    SharedTable table;
    std::array<ParallelSpawn, MAX_SPAWNS> spawns{};
    std::array<ParallelPiece, MAX_PIECES> pieces{};
    // The order in which the threads take the pieces.
    std::array<unsigned, MAX_PIECES> order{};
    std::vector<ParallelThreadTotals> totals;
    std::uint64_t last_nodes = 0;  // of the search's previous iteration
    std::atomic<unsigned> next_piece{0};
    std::atomic<bool> stop{false};
};

namespace detail {

// The iteration to depth `limit` of a parallel search, on `work`'s threads.
template <typename Clock, bool Fours>
IterationOutcome parallel_iteration(const EngineTables& tables, SpawnModel spawn,
                                    const IterationLimits& limits, const RootMoves& root,
                                    std::size_t expected_entries, ParallelWork& work) {
    const std::uint8_t limit = limits.depth;
    const MonoTime deadline = limits.deadline;
    using Context = SearchContext<Clock, SharedTable>;
    IterationOutcome outcome;
    work.table.clear();
    work.table.reserve(expected_entries);

    // 1. The root chance nodes, counted here, and the pieces below them: for
    // each legal root move, each empty cell in ascending order, each kind of
    // tile, each legal move after the spawn.
    Context root_context{deadline, tables, work.table};
    root_context.depth_limit = limit;
    root_context.spawn = spawn;
    root_context.depth = 1;  // of the move nodes below the root chance nodes
    std::array<unsigned, 4> cells{};
    unsigned spawns = 0, pieces = 0;
    for (std::size_t dir = 0; dir < 4; ++dir) {
        if (!root.legal[dir]) continue;
        ++outcome.nodes;
        const Board board = root.moved[dir];
        cells[dir] = count_empty(board);
        const auto kinds = spawn_kinds<Fours>(root_context, 1.0f / empty_cell_weight(cells[dir]));
        for (Board rest = empty_cell_flags(board); rest != 0; rest &= rest - 1) {
            const auto shift = static_cast<unsigned>(std::countr_zero(rest));
            for (unsigned k = 0; k < kinds.size(); ++k) {
                if (!kinds[k].visited) continue;
                ParallelSpawn& node = work.spawns[spawns++];
                node = {board | (Board{kinds[k].rank} << shift),
                        static_cast<unsigned>(dir),
                        shift,
                        k,
                        kinds[k].weight,
                        pieces,
                        0};
                for (Direction next : DIRECTIONS) {
                    const std::uint64_t delta = move_delta(tables, node.board, next);
                    if (delta == 0) continue;
                    work.pieces[pieces] = {node.board ^ delta, kinds[k].probability, 0.0f,
                                           work.pieces[pieces].nodes};
                    ++pieces;
                    ++node.pieces;
                }
            }
        }
    }

    // 2. The threads take the pieces until none is left or one of them has
    // run out of time: the largest first, by the last iteration's counts of
    // the same pieces, so that no thread is left with a large piece at the
    // end while the others wait. The first iteration takes them in order.
    for (unsigned i = 0; i < pieces; ++i) work.order[i] = i;
    if (limit > FIRST_DEPTH) {
        std::stable_sort(
            work.order.begin(), work.order.begin() + pieces,
            [&](unsigned a, unsigned b) { return work.pieces[a].nodes > work.pieces[b].nodes; });
    }
    work.next_piece.store(0, std::memory_order_relaxed);
    work.stop.store(false, std::memory_order_relaxed);
    auto job = [&](unsigned thread) {
        Context ctx{deadline, tables, work.table};
        ctx.depth_limit = limit;
        ctx.spawn = spawn;
        ctx.depth = 1;
        // Each thread stops at the node limit of its own count; the sum is
        // checked when they are done.
        ctx.limit_nodes(limits.nodes);
        while (!work.stop.load(std::memory_order_relaxed)) {
            const unsigned next = work.next_piece.fetch_add(1, std::memory_order_relaxed);
            if (next >= pieces) break;
            const unsigned i = work.order[next];
            const std::uint64_t before = ctx.nodes;
            const float value = chance_node(ctx, work.pieces[i].board, work.pieces[i].probability);
            if (ctx.aborted) {
                work.stop.store(true, std::memory_order_relaxed);
                break;
            }
            work.pieces[i].value = value;
            work.pieces[i].nodes = ctx.nodes - before;
        }
        work.totals[thread] = {ctx.nodes, ctx.tt_hits, ctx.new_entries, ctx.aborted};
    };
    if (limit == FIRST_DEPTH) work.last_nodes = 0;
    if (work.last_nodes < PARALLEL_MIN_NODES) {
        for (ParallelThreadTotals& totals : work.totals) totals = {};
        job(0);
    } else {
        work.pool->run(job);
    }
    for (const ParallelThreadTotals& totals : work.totals) {
        outcome.nodes += totals.nodes;
        outcome.tt_hits += totals.tt_hits;
        outcome.entries += totals.new_entries;
        outcome.aborted = outcome.aborted || totals.aborted;
    }
    work.last_nodes = outcome.nodes;
    // With a node budget the threads' sum decides, as one thread's count would.
    if (outcome.nodes >= limits.nodes) outcome.aborted = true;
    if (outcome.aborted) return outcome;

    // 3. The root scores from the pieces, in the recursion's order: a move
    // node's best move, then each cell's kinds, then the cells' sum over k.
    std::array<float, 4> sums{};
    float cell = 0.0f;
    for (unsigned s = 0; s < spawns; ++s) {
        const ParallelSpawn& node = work.spawns[s];
        float best = NO_MOVE;
        for (unsigned i = node.first_piece; i < node.first_piece + node.pieces; ++i) {
            best = std::max(best, work.pieces[i].value);
        }
        if (node.pieces == 0) best = evaluate_board(tables, node.board) + GAME_OVER_PENALTY;
        cell = add_to_cell<Fours>(cell, node.kind, node.weight, best);
        const bool cell_ends = s + 1 == spawns || work.spawns[s + 1].shift != node.shift ||
                               work.spawns[s + 1].root_direction != node.root_direction;
        if (!cell_ends) continue;
        sums[node.root_direction] = sums[node.root_direction] + cell;
        cell = 0.0f;
    }
    for (std::size_t dir = 0; dir < 4; ++dir) {
        if (!root.legal[dir]) continue;
        outcome.scores[dir] = sums[dir] / empty_cell_weight(cells[dir]) + ROOT_SCORE_OFFSET;
    }
    return outcome;
}

}  // namespace detail

// As find_best_move_with, with the threads and the table of `work`.
template <typename Clock>
SearchResult find_best_move_parallel(const EngineTables& tables, Board board,
                                     const SearchLimits& search_limits, ParallelWork& work,
                                     SpawnModel spawn = {}) {
    return deepen<Clock>(
        tables, board, search_limits,
        [&](const IterationLimits& limits, const RootMoves& root, std::size_t expected) {
            return spawn.twos_only() ? detail::parallel_iteration<Clock, false>(
                                           tables, spawn, limits, root, expected, work)
                                     : detail::parallel_iteration<Clock, true>(
                                           tables, spawn, limits, root, expected, work);
        });
}

template <typename Clock>
SearchResult find_best_move_parallel(const EngineTables& tables, Board board,
                                     std::optional<std::uint64_t> budget_ms, ParallelWork& work,
                                     SpawnModel spawn = {}) {
    return find_best_move_parallel<Clock>(tables, board, SearchLimits{budget_ms, {}}, work, spawn);
}

}  // namespace tessmarin
