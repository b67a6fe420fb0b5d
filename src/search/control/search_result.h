#pragma once

// What a search is given to do and what it answers, for every controller and
// every caller.

#include <array>
#include <cstdint>
#include <optional>

#include "board/board.h"
#include "util/types.h"

namespace tessmarin {

struct SearchResult {
    std::optional<Direction> best_move;            // absent only without a legal move
    std::array<std::optional<float>, 4> scores{};  // present exactly for the legal directions
    std::uint8_t depth = 0;                        // depth limit of the last completed iteration
    std::uint64_t nodes = 0;                       // chance nodes over all iterations
    std::uint64_t tt_hits = 0;
    u128 elapsed_us = 0;
};

// How much a search may do. By default a time budget: deepening goes on
// until it runs out. A budget in work (either part of `work`) replaces it:
// no deadline then, so that the result depends on the position alone.
struct SearchLimits {
    std::optional<std::uint64_t> budget_ms;  // none: automatic (budget.h)
    struct Work {
        // Chance nodes the search may count over all its iterations: the
        // iteration whose count reaches this total is abandoned there, as a
        // deadline abandons one, and the last completed iteration answers.
        std::optional<std::uint64_t> nodes;
        // The deepest iteration, never past the position's depth cap.
        std::optional<std::uint8_t> depth;
    } work;

    bool in_work() const { return work.nodes || work.depth; }
};

}  // namespace tessmarin
