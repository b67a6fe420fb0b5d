#pragma once

// The root controller: the legal moves, the deepening loop under the budget
// and the choice of a move, over a function that runs one iteration, so that
// the single-threaded search (here) and the parallel one (parallel_search.h)
// share it. The program calls it through search.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "board/spawn_model.h"
#include "board/tables.h"
#include "search/budget.h"
#include "search/clock.h"
#include "search/expectimax.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "util/function_ref.h"

namespace tessmarin {

// A depth counter stays below the depth limit, so it never reaches the mark
// of a lookup that found nothing.
static_assert(MAX_DEPTH < ABSENT_DEPTH);

// What one iteration may do.
struct IterationLimits {
    std::uint8_t depth = FIRST_DEPTH;  // the depth limit
    MonoTime deadline = NEVER_DEADLINE;
    // The chance nodes it may count before it is abandoned: what the search's
    // node budget leaves, or the largest count without one.
    std::uint64_t nodes = std::numeric_limits<std::uint64_t>::max();
    // The probability cutoff (the strong search's may differ by position).
    float cutoff = PROBABILITY_CUTOFF;
};

// What one deepening iteration reports.
struct IterationOutcome {
    std::array<float, 4> scores{};  // of the legal directions, ROOT_SCORE_OFFSET added
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::size_t entries = 0;  // table entries the iteration stored
    bool aborted = false;
};

// The context of one iteration over `table`, with its depth limit, deadline
// and node limit, the spawn model and the clock.
template <SearchTable Table>
SearchContext<Table> iteration_context(const EngineTables& tables, Table& table,
                                       const IterationLimits& limits, SpawnModel spawn,
                                       ClockFunction clock) {
    SearchContext<Table> ctx{limits.deadline, tables, table, clock};
    ctx.depth_limit = limits.depth;
    ctx.spawn = spawn;
    ctx.limit_nodes(limits.nodes);
    ctx.cutoff = limits.cutoff;
    return ctx;
}

// Runs one iteration: (limits, root moves, table entries it is expected to
// store) to its outcome.
using Iterate =
    FunctionRef<IterationOutcome(const IterationLimits&, const RootMoves&, std::size_t)>;

// The whole root search of `board` over a function that runs one iteration:
// 1. the legal moves, and the answer without a search when at most one is;
// 2. the depth cap and the deadline (none with a budget in work);
// 3. iterations from FIRST_DEPTH up, until one is abandoned, the deadline has
//    passed after one completed, the limit reaches the cap or no node of the
//    budget is left;
// 4. the last completed iteration's scores, or the static scores after each
//    move when not even the first completed, and the choice of the move.
// The clock is read when the call starts, for the deadline, after each
// completed iteration and when it ends.
SearchResult deepen(const EngineTables& tables, Board board, const SearchLimits& limits,
                    ClockFunction clock, Iterate iterate);

// The time a search of `board` may take: the caller's budget or the automatic
// one, never below MIN_BUDGET_MS.
std::uint64_t budget_for(Board board, std::optional<std::uint64_t> budget_ms);

// The answer without a search when at most one move is legal: that move, if
// any, at depth 1 with score 0.
void answer_forced_move(const RootMoves& root, SearchResult& result);

// Each legal move's static score after it: the answer when not even the first
// iteration completed.
std::array<float, 4> static_scores(const EngineTables& tables, const RootMoves& root);

// Records the legal moves' scores and chooses the strictly best one; ties go
// to the earliest direction.
void choose_move(const RootMoves& root, const std::array<float, 4>& scores, SearchResult& result);

// The table entries the next iteration is expected to need: those of the last
// one, grown as much as they grew from the iteration before.
std::size_t expected_table_entries(std::size_t before_last, std::size_t last);

// The single-threaded search. `tt` only lends its memory: it is emptied before
// every iteration.
SearchResult search_one_thread(const EngineTables& tables, Board board, const SearchLimits& limits,
                               TranspositionTable& tt, SpawnModel spawn = {},
                               ClockFunction clock = steady_now);

}  // namespace tessmarin
