#pragma once

// The search with several threads. Each iteration runs the recursion's own
// top plies over a PieceTable (piece_table.h) to list the chance nodes two
// moves below the root; the threads take those pieces in turn from a counter
// and compute them, sharing one SharedTable, so that whatever one thread
// stores the others reuse; then the same top plies run again and combine the
// pieces' values into the root scores. Scores may differ from the
// single-threaded search's where the table's rule reuses a value computed at
// another probability (shared_table.h); node and hit counts are the sums over
// the threads and vary from run to run.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "board/spawn_model.h"
#include "board/tables.h"
#include "search/clock.h"
#include "search/expectimax.h"
#include "search/piece_table.h"
#include "search/search.h"
#include "search/shared_table.h"
#include "search/strong_table.h"
#include "search/thread_pool.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// An iteration after one of fewer chance nodes than this runs on the calling
// thread alone: waking the others (tens of microseconds) would cost more than
// they could save.
inline constexpr std::uint64_t PARALLEL_MIN_NODES = 8192;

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
    // The size of the coming iteration as the search foresees it: the default
    // search's previous iteration's count; the strong search's own rule.
    std::uint64_t last_nodes = 0;
    SharedBudget budget;
    // The next piece to take. Relaxed: each value goes to one thread, and
    // what the pieces hold was written before the pool's run.
    std::atomic<unsigned> next_piece{0};
};

struct IterationLimits;
struct IterationOutcome;

// One iteration of a parallel search on `work`'s threads over `table` (left as
// it is: the caller clears and sizes it) and `pieces`. Under the strong rule,
// `saw` gathers what the root's searches saw.
template <typename Table, typename Pieces>
IterationOutcome parallel_iteration(const EngineTables& tables, SpawnModel spawn,
                                    ClockFunction clock, const IterationLimits& limits,
                                    const RootMoves& root, ParallelWork& work, Table& table,
                                    Pieces& pieces, StrongValue* saw);

extern template IterationOutcome parallel_iteration(const EngineTables&, SpawnModel, ClockFunction,
                                                    const IterationLimits&, const RootMoves&,
                                                    ParallelWork&, StrongTable&, StrongPieceTable&,
                                                    StrongValue*);

// As search_one_thread, with the threads and the table of `work`.
SearchResult search_parallel(const EngineTables& tables, Board board, const SearchLimits& limits,
                             ParallelWork& work, SpawnModel spawn = {},
                             ClockFunction clock = steady_now);

}  // namespace tessmarin
