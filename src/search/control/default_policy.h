#pragma once

// The default search's deepening policy, the contract's: every position is
// searched from FIRST_DEPTH up to its depth cap (budget.h), each iteration
// from an empty table, under the caller's time budget (or the automatic one)
// or a budget in work.

#include <cstdint>
#include <optional>

#include "board/board.h"
#include "search/control/budget.h"
#include "search/control/search_result.h"
#include "search/recursion/iteration.h"
#include "search/tables/shared_table.h"
#include "search/tables/table_core.h"
#include "util/clock.h"

namespace tessmarin {

// A depth counter stays below the depth limit, so it never reaches the mark
// of a lookup that found nothing, and fits the depth field of the threads'
// table.
static_assert(MAX_DEPTH < ABSENT_DEPTH);
static_assert(MAX_DEPTH - 1 <= SharedTable::MAX_DEPTH_COUNTER);

// An iteration after one of fewer chance nodes than this runs on the calling
// thread alone: waking the others (tens of microseconds) would cost more than
// they could save.
inline constexpr std::uint64_t PARALLEL_MIN_NODES = 8192;

// The time a search of `board` may take: the caller's budget or the automatic
// one, never below MIN_BUDGET_MS.
std::uint64_t budget_for(Board board, std::optional<std::uint64_t> budget_ms);

// Iterations from FIRST_DEPTH while the limit is below the position's depth
// cap (and the depth budget), the deadline has not passed after one completed
// (none with a budget in work) and the node budget leaves some nodes; each
// may count what the node budget leaves it. The clock is read for the
// deadline and after each completed iteration.
class DefaultPolicy {
  public:
    DefaultPolicy(const SearchLimits& limits, ClockFunction clock)
        : limits_(limits), clock_(clock) {}

    std::uint8_t begin(Board board, MonoTime start);
    std::optional<IterationLimits> next(std::uint8_t depth, std::uint64_t nodes) const;
    bool another(std::uint8_t depth, const IterationOutcome& outcome);
    void finish(const SearchResult& /*result*/) {}

  private:
    SearchLimits limits_;
    ClockFunction clock_;
    std::uint8_t cap_ = FIRST_DEPTH;
    MonoTime deadline_ = NEVER_DEADLINE;
    std::uint64_t last_nodes_ = 0;  // of the last iteration
};

}  // namespace tessmarin
