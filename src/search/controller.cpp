/*
 * Sets the depth and time limits of a search and runs it on one thread or several. A workspace
 * made by with_threads holds a ParallelWork only for two or more threads, and its presence alone
 * decides which search find_best_move takes. The workspace's searches reuse its own table, while
 * the free function hands none over.
 */
#include "search/controller.h"

#include <algorithm>
#include <array>

#include "search/parallel_search.h"
#include "search/search_impl.h"

namespace tessmarin {

std::uint8_t depth_cap(unsigned empty, Rank max_rank, unsigned distinct) {
    unsigned base = distinct < 2 ? 0 : distinct - 2;
    base = std::max(base, unsigned{FIRST_DEPTH});
    // Fewer than 3 empty cells satisfy both conditions and add 2, as does rank 12 or more.
    const unsigned cap = base + ((empty < 5 || max_rank >= 11) ? 1u : 0u) +
                         ((empty < 3 || max_rank >= 12) ? 1u : 0u);
    return static_cast<std::uint8_t>(std::min(cap, unsigned{MAX_DEPTH}));
}

unsigned budget_tier(unsigned empty, Rank max_rank) {
    if (empty < 3 || max_rank >= 12) return 0;
    if (empty < 4 || max_rank >= 11) return 1;
    if (empty < 5 || max_rank >= 10) return 2;
    if (empty < 7 || max_rank >= 8) return 3;
    return 4;
}

std::uint64_t automatic_budget_ms(unsigned empty, Rank max_rank) {
    constexpr std::array<std::uint64_t, 5> BUDGETS_MS = {650, 450, 300, 180, 100};
    // With 4 empty cells and rank 11, the tier is 1 and the budget 450 ms.
    return BUDGETS_MS[budget_tier(empty, max_rank)];
}

// Defaulted here rather than in the header, because destroying the unique_ptr needs ParallelWork
// to be a complete type.
SearchWorkspace::SearchWorkspace() = default;
SearchWorkspace::~SearchWorkspace() = default;
SearchWorkspace::SearchWorkspace(SearchWorkspace&&) noexcept = default;
SearchWorkspace& SearchWorkspace::operator=(SearchWorkspace&&) noexcept = default;

// Needs at least one thread, since 0 would wrap in the subtraction; with_threads calls it with 2
// or more. The pool starts one thread fewer because the caller works too, but totals has an entry
// for each, the caller included.
Expected<std::unique_ptr<ParallelWork>, ModeError> ParallelWork::start(unsigned threads) {
    auto pool = ThreadPool::start(threads - 1);
    if (!pool) return Expected<std::unique_ptr<ParallelWork>, ModeError>::failure(pool.error());
    auto work = std::make_unique<ParallelWork>();
    work->pool = std::move(pool.value());
    work->totals.resize(threads);
    return work;
}

Expected<SearchWorkspace, ModeError> SearchWorkspace::with_threads(unsigned threads) {
    SearchWorkspace workspace;
    // Both 0 and 1 leave parallel_ null, which threads() reports as 1.
    if (threads <= 1) return workspace;
    auto work = ParallelWork::start(threads);
    if (!work) return Expected<SearchWorkspace, ModeError>::failure(work.error());
    workspace.parallel_ = std::move(work.value());
    return workspace;
}

unsigned SearchWorkspace::threads() const { return parallel_ ? parallel_->pool->threads() : 1; }

SearchResult SearchWorkspace::find_best_move(const EngineTables& tables, Board board,
                                             std::optional<std::uint64_t> budget_ms,
                                             SpawnModel spawn) {
    if (parallel_) {
        SearchResult result =
            find_best_move_parallel<SteadyClock>(tables, board, budget_ms, *parallel_, spawn);
        // Growth is given back only after the search has finished with the table.
        parallel_->table.release_growth();
        return result;
    }
    SearchResult result = find_best_move_with<SteadyClock>(tables, board, budget_ms, tt_, spawn);
    tt_.release_growth();
    return result;
}

SearchResult find_best_move(const EngineTables& tables, Board board,
                            std::optional<std::uint64_t> budget_ms, SpawnModel spawn) {
    return find_best_move_with<SteadyClock>(tables, board, budget_ms, spawn);
}

}  // namespace tessmarin
