#pragma once

// The strong search (--strong): the same recursion over a table that keeps
// its work from one iteration and one move to the next (strong_table.h), with
// the work of a game spent where games are lost, and deeper where the tree is
// narrow. Its results are not the default search's: the default stays the
// program's contract, and this is what a user asks for to play stronger.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "board/board.h"
#include "board/spawn_model.h"
#include "board/tables.h"
#include "search/clock.h"
#include "search/search.h"
#include "search/strong_table.h"

namespace tessmarin {

struct ParallelWork;

// The deepest iteration the strong search runs.
inline constexpr std::uint8_t MAX_STRONG_DEPTH = 20;

// How much of the game's work a position gets, as a multiple of one move's
// budget: less where the board is open, more where it is full and the chain of
// its largest tiles has to hold (the tiles' sum close to twice the largest).
float strong_work_weight(Board board);

// The probability cutoff of the strong search on `board`.
float strong_cutoff(Board board);

// The strong search's state for one game: its table and the work its moves
// have banked. A game's moves go through find_best_move in order; new_game()
// starts the next one.
class StrongSearch {
  public:
    // A search with a table of `hash_mib` MiB. Throws std::bad_alloc when the
    // system refuses the memory.
    explicit StrongSearch(std::size_t hash_mib = StrongTable::DEFAULT_MIB);

    // Forgets the game: the table's entries and the work banked.
    void new_game();

    // Chooses a move for `board` under `limits`, on the threads of `parallel`
    // when given. Each move banks its budget (the time budget, or the node
    // budget of a budget in work) and may spend what the bank holds, as much
    // as strong_work_weight says, so that over a game the moves spend on
    // average no more than their budget. A depth budget caps the depth.
    SearchResult find_best_move(const EngineTables& tables, Board board, const SearchLimits& limits,
                                SpawnModel spawn, ParallelWork* parallel,
                                ClockFunction clock = steady_now);

    const StrongTable& table() const { return table_; }
    // The work banked: chance nodes of budgets in work, microseconds of time
    // budgets.
    std::uint64_t banked_nodes() const { return banked_nodes_; }
    std::uint64_t banked_us() const { return banked_us_; }

    // What one iteration cost.
    struct Cost {
        std::uint64_t nodes = 0;
        std::uint64_t us = 0;
    };

  private:
    StrongTable table_;
    std::uint64_t banked_nodes_ = 0;
    std::uint64_t banked_us_ = 0;
    std::uint8_t last_depth_ = 0;      // of the last move searched
    std::optional<SpawnModel> spawn_;  // the rule the table's entries were computed for
};

}  // namespace tessmarin
