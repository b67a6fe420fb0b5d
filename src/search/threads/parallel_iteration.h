#pragma once

// One deepening iteration on several threads. It runs the recursion's own top
// plies over a piece table (tables/piece_table.h) to list the chance nodes two
// moves below the root; the threads take those pieces in turn from a counter
// and compute them, sharing one table (a SharedTable, or the strong search's
// StrongTable), so that whatever one thread stores the others reuse; then the
// same top plies run again and combine the pieces' values into the root
// scores. Scores may differ from one thread's where the table's rule reuses a
// value computed at another probability (tables/shared_table.h); node and hit
// counts are the sums over the threads and vary from run to run. Which
// iterations to spread, and how deep, is the controller's to say
// (IterationLimits).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "board/spawn_model.h"
#include "board/tables.h"
#include "search/recursion/expectimax.h"
#include "search/recursion/iteration.h"
#include "search/tables/piece_table.h"
#include "search/tables/shared_table.h"
#include "search/tables/strong_table.h"
#include "search/threads/thread_pool.h"
#include "util/clock.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// What one thread did in an iteration.
struct ParallelThreadTotals {
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::uint64_t new_entries = 0;
    bool aborted = false;
};

// Everything a parallel search keeps from one search to the next: its
// threads, the default search's table, and room for an iteration's pieces.
struct ParallelWork {
    // Work for `threads` threads (two or more), the calling one among them;
    // fails, with no thread left running, when the system refuses one.
    static Expected<std::unique_ptr<ParallelWork>, ModeError> start(unsigned threads);

    std::unique_ptr<ThreadPool> pool;
    SharedTable table;
    PieceTable pieces;
    StrongPieceTable strong_pieces;  // of the strong search, whose table it keeps
    // The order in which the threads take the pieces.
    std::array<unsigned, PieceTable::MAX_PIECES> order{};
    std::vector<ParallelThreadTotals> totals;
    SharedBudget budget;
    // The next piece to take. Relaxed: each value goes to one thread, and
    // what the pieces hold was written before the pool's run.
    std::atomic<unsigned> next_piece{0};
};

// One iteration on `work`'s threads over `table` (left as it is: the caller
// clears and sizes it) and `pieces`, the piece table of the same rule; on the
// calling thread alone unless `limits` says to spread it.
template <typename Table, typename Pieces>
IterationOutcome parallel_iteration(const SearchSetting& setting, const IterationLimits& limits,
                                    const RootMoves& root, ParallelWork& work, Table& table,
                                    Pieces& pieces);

extern template IterationOutcome parallel_iteration(const SearchSetting&, const IterationLimits&,
                                                    const RootMoves&, ParallelWork&, SharedTable&,
                                                    PieceTable&);
extern template IterationOutcome parallel_iteration(const SearchSetting&, const IterationLimits&,
                                                    const RootMoves&, ParallelWork&, StrongTable&,
                                                    StrongPieceTable&);

}  // namespace tessmarin
