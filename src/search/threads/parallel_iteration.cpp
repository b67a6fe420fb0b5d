#include "search/threads/parallel_iteration.h"

#include <algorithm>
#include <span>
#include <utility>

namespace tessmarin {

template <typename Table, typename Pieces>
IterationOutcome parallel_iteration(const SearchSetting& setting, const IterationLimits& limits,
                                    const RootMoves& root, ParallelWork& work, Table& table,
                                    Pieces& pieces) {
    IterationOutcome outcome;

    // 1. The pieces, listed by the recursion's top plies: for each legal root
    // move, each empty cell in ascending order, each kind of tile, each legal
    // move after the spawn. The listing counts the root chance nodes and the
    // pieces; it is too short to reach a check, so nothing stops it.
    // The walk above the pieces has no limit of its own.
    const IterationLimits unlimited{limits.depth};
    auto top = iteration_context(setting, pieces, unlimited);
    pieces.start_listing();
    RootScores listing_scores;
    search_root(top, root, listing_scores);
    const std::uint64_t listed = top.nodes;
    const auto listing = pieces.pieces();
    if (listed >= limits.nodes) {
        outcome.nodes = listed;
        outcome.aborted = true;
        return outcome;
    }

    // 2. The order in which the threads take them: the largest first, by the
    // last iteration's counts of the same pieces, so that no thread is left
    // with a large piece at the end while the others wait. An iteration with
    // none before it on this root takes them in order.
    const auto order = std::span(work.order).first(listing.size());
    for (unsigned i = 0; i < order.size(); ++i) order[i] = i;
    if (limits.repeat) {
        std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
            return listing[a].nodes > listing[b].nodes;
        });
    }

    // 3. The threads take the pieces until none is left or one of them has
    // found the iteration over (deadline, node budget, see SharedBudget).
    work.budget.nodes.store(listed, std::memory_order_relaxed);
    work.budget.stop.store(false, std::memory_order_relaxed);
    work.budget.limit = limits.nodes;
    work.next_piece.store(0, std::memory_order_relaxed);
    auto job = [&](unsigned thread) {
        // The node budget is the threads' together (SharedBudget).
        IterationLimits own = limits;
        own.nodes = std::numeric_limits<std::uint64_t>::max();
        auto ctx = iteration_context(setting, table, own);
        ctx.depth = Pieces::SPLIT_DEPTH;
        ctx.shared = &work.budget;
        ctx.next_check = std::min(CLOCK_CHECK_INTERVAL, limits.nodes - listed);
        while (!work.budget.stop.load(std::memory_order_relaxed)) {
            const unsigned next = work.next_piece.fetch_add(1, std::memory_order_relaxed);
            if (next >= order.size()) break;
            auto& piece = listing[order[next]];
            const std::uint64_t before = ctx.nodes;
            const auto value = counted_chance_node(ctx, piece.board, piece.probability);
            if (ctx.aborted) break;
            piece.value = value;
            piece.nodes = ctx.nodes - before;
        }
        work.totals[thread] = {ctx.nodes, ctx.tt_hits, ctx.new_entries, ctx.aborted};
    };
    if (limits.spread) {
        work.pool->run(job);
    } else {
        for (ParallelThreadTotals& totals : work.totals) totals = {};
        job(0);
    }
    outcome.nodes = listed;
    for (const ParallelThreadTotals& totals : work.totals) {
        outcome.nodes += totals.nodes;
        outcome.tt_hits += totals.tt_hits;
        outcome.entries += totals.new_entries;
        outcome.aborted = outcome.aborted || totals.aborted;
    }
    // With a node budget the threads' sum decides, as one thread's count would.
    if (outcome.nodes >= limits.nodes) outcome.aborted = true;
    if (outcome.aborted) return outcome;

    // 4. The root scores from the pieces' values, by the same top plies.
    auto combine = iteration_context(setting, pieces, unlimited);
    pieces.start_combining();
    search_root(combine, root, outcome.root);
    return outcome;
}

template IterationOutcome parallel_iteration(const SearchSetting&, const IterationLimits&,
                                             const RootMoves&, ParallelWork&, SharedTable&,
                                             PieceTable&);
template IterationOutcome parallel_iteration(const SearchSetting&, const IterationLimits&,
                                             const RootMoves&, ParallelWork&, StrongTable&,
                                             StrongPieceTable&);

Expected<std::unique_ptr<ParallelWork>, ModeError> ParallelWork::start(unsigned threads) {
    auto pool = ThreadPool::start(threads - 1);
    if (!pool) return Expected<std::unique_ptr<ParallelWork>, ModeError>::failure(pool.error());
    auto work = std::make_unique<ParallelWork>();
    work->pool = std::move(pool.value());
    work->totals.resize(threads);
    return work;
}

}  // namespace tessmarin
