#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "board/board.h"
#include "board/tables.h"
#include "search/clock.h"
#include "search/spawn_model.h"
#include "search/transposition_table.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

struct SearchResult {
    std::optional<Direction> best_move;            // absent only without a legal move
    std::array<std::optional<float>, 4> scores{};  // present exactly for the legal directions
    std::uint8_t depth = 0;                        // depth limit of the last completed iteration
    std::uint64_t nodes = 0;                       // chance nodes over all iterations
    std::uint64_t tt_hits = 0;
    u128 elapsed_us = 0;
};

inline constexpr std::uint64_t MIN_BUDGET_MS = 10;
inline constexpr std::uint8_t FIRST_DEPTH = 3;
inline constexpr std::uint8_t MAX_DEPTH = 10;
// Added to every score of a completed iteration.
inline constexpr float ROOT_SCORE_OFFSET = 0.000001f;

// The deepest iteration worth running on this board: more distinct tiles,
// fewer empty cells and larger tiles ask for more depth. Always 3..10.
std::uint8_t depth_cap(unsigned empty, Rank max_rank, unsigned distinct);

// How demanding a position is, 0 (crowded or holding a large tile) to 4
// (open and small): the row of the budget tables that applies.
unsigned budget_tier(unsigned empty, Rank max_rank);

// The budget used when the caller gives none.
std::uint64_t automatic_budget_ms(unsigned empty, Rank max_rank);

struct ParallelWork;

// Keeps the transposition table's memory from one search to the next, so a
// mode that searches move after move neither maps nor faults in a fresh table
// each time. Every search still starts from an empty table, so results are
// exactly those of find_best_move, and a table that grew for a large search
// is given back to the system when that search ends. A workspace with two or
// more threads keeps them too, from its start to its end, and searches with
// all of them (parallel_search.h).
class SearchWorkspace {
  public:
    SearchWorkspace();
    ~SearchWorkspace();
    SearchWorkspace(SearchWorkspace&&) noexcept;
    SearchWorkspace& operator=(SearchWorkspace&&) noexcept;

    // A workspace whose searches run on `threads` threads, the calling one
    // among them; 1 is the single-threaded search. Fails, with no thread
    // left running, when the system refuses to start one.
    static Expected<SearchWorkspace, ModeError> with_threads(unsigned threads);

    unsigned threads() const;

    SearchResult find_best_move(const EngineTables& tables, Board board,
                                std::optional<std::uint64_t> budget_ms, SpawnModel spawn = {});

  private:
    TranspositionTable tt_;
    std::unique_ptr<ParallelWork> parallel_;  // with two or more threads
};

// Chooses a move for `board`, deepening from depth 3 until the budget runs
// out or the depth cap is reached. A budget of nullopt means automatic. The
// search expects new tiles as `spawn` says: by default, always a 2.
SearchResult find_best_move(const EngineTables& tables, Board board,
                            std::optional<std::uint64_t> budget_ms, SpawnModel spawn = {});

}  // namespace tessmarin
