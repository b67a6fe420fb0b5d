#pragma once

// One deepening iteration as its controller and the ways of running it (one
// thread, or many: threads/parallel_iteration.h) see it: what it may do, what
// it reports, and the context it runs the recursion with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "board/spawn_model.h"
#include "board/tables.h"
#include "search/recursion/expectimax.h"
#include "util/clock.h"
#include "util/function_ref.h"

namespace tessmarin {

// What one iteration may do, as its controller's policy decides it.
struct IterationLimits {
    std::uint8_t depth = 3;  // the depth limit
    MonoTime deadline = NEVER_DEADLINE;
    // The chance nodes it may count before it is abandoned: what the search's
    // node budget leaves, or the largest count without one.
    std::uint64_t nodes = std::numeric_limits<std::uint64_t>::max();
    // Whether its work is spread over the threads, where there are several
    // (an iteration too small for them runs on the calling thread alone).
    bool spread = false;
    // Whether the same search ran an iteration before this one, on the same
    // root: its work then comes in the same pieces, whose sizes it knew.
    bool repeat = false;
};

// What one iteration reports.
struct IterationOutcome {
    RootScores root;  // of the legal directions, when it completed
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::size_t entries = 0;  // table entries it stored
    bool aborted = false;
};

// What a whole search is of, the same for all its iterations: the tables it
// moves with, the rule of the new tiles, the network that scores its leaves
// (none: the tables' line scores do) and the clock it reads.
struct SearchSetting {
    const EngineTables& tables;
    SpawnModel spawn{};
    const NTupleNetwork* network = nullptr;
    ClockFunction clock = steady_now;
};

// The context of one iteration over `table`, with its depth limit, deadline
// and node limit.
template <SearchTable Table>
SearchContext<Table> iteration_context(const SearchSetting& setting, Table& table,
                                       const IterationLimits& limits) {
    SearchContext<Table> ctx{limits.deadline, setting.tables, table, setting.clock,
                             setting.network};
    ctx.depth_limit = limits.depth;
    ctx.spawn = setting.spawn;
    ctx.limit_nodes(limits.nodes);
    return ctx;
}

// Runs one iteration: (limits, root moves, table entries it is expected to
// store) to its outcome.
using Iterate =
    FunctionRef<IterationOutcome(const IterationLimits&, const RootMoves&, std::size_t)>;

}  // namespace tessmarin
