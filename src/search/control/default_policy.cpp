/*
 * Fixes the depth cap and deadline in begin, which must run first; next and another then apply
 * them around each iteration.
 */
#include "search/control/default_policy.h"

#include <algorithm>

namespace tessmarin {

std::uint64_t budget_for(Board board, std::optional<std::uint64_t> budget_ms) {
    const std::uint64_t budget =
        budget_ms ? *budget_ms : automatic_budget_ms(count_empty(board), max_rank(board));
    return std::max(budget, MIN_BUDGET_MS);
}

std::uint8_t DefaultPolicy::begin(Board board, MonoTime /*start*/) {
    cap_ = depth_cap(count_empty(board), max_rank(board), distinct_ranks(board));
    if (limits_.work.depth) cap_ = std::min(cap_, *limits_.work.depth);
    // Either a node or a depth budget is enough to switch the deadline off.
    deadline_ = limits_.in_work()
                    ? NEVER_DEADLINE
                    : add_milliseconds(clock_(), budget_for(board, limits_.budget_ms));
    return FIRST_DEPTH;
}

std::optional<IterationLimits> DefaultPolicy::next(std::uint8_t depth, std::uint64_t nodes) const {
    IterationLimits limits{depth, deadline_};
    if (limits_.work.nodes) {
        // An iteration with no node left would be abandoned at once.
        if (nodes >= *limits_.work.nodes) return std::nullopt;
        // Cannot wrap after the check above: 10000 allowed and 9000 counted leave 1000.
        limits.nodes = *limits_.work.nodes - nodes;
    }
    // The count is 0 before the first iteration, which therefore stays on the calling thread.
    limits.spread = last_nodes_ >= PARALLEL_MIN_NODES;
    return limits;
}

bool DefaultPolicy::another(std::uint8_t depth, const IterationOutcome& outcome) {
    last_nodes_ = outcome.nodes;
    if (outcome.aborted) return false;
    // With a cap of 6, the iteration at depth 6 is the last.
    return clock_() < deadline_ && depth < cap_;
}

}  // namespace tessmarin
