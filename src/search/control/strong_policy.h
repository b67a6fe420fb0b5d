#pragma once

// The strong search's deepening policy (--strong): the same loop and
// recursion as the default search, over a table that keeps its work from one
// iteration and one move to the next (tables/strong_table.h), with the work of
// a game spent where games are lost, and deeper where the tree is narrow. Its
// results are not the default search's: the default stays the program's
// contract, and this is what a user asks for to play stronger.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/board.h"
#include "board/spawn_model.h"
#include "board/tables.h"
#include "search/control/budget.h"
#include "search/control/search_result.h"
#include "search/recursion/iteration.h"
#include "search/tables/strong_table.h"
#include "util/clock.h"

namespace tessmarin {

// The deepest iteration the strong search runs; its table keeps the depth
// left below a node, up to MAX_REMAINING.
inline constexpr std::uint8_t MAX_STRONG_DEPTH = 20;
static_assert(MAX_STRONG_DEPTH <= StrongTable::MAX_REMAINING);

// How much of the game's work a position gets, as a multiple of one move's
// budget: less where the board is open, more where it is full and the chain of
// its largest tiles has to hold (the tiles' sum close to twice the largest).
float strong_work_weight(Board board);

// What the strong search keeps from one move of a game to the next: its
// table, the work its moves have banked, and how deep the last one went.
// new_game() forgets it all.
class StrongGame {
  public:
    // A game with a table of `hash_mib` MiB. Throws std::bad_alloc when the
    // system refuses the memory.
    explicit StrongGame(std::size_t hash_mib = StrongTable::DEFAULT_MIB) : table_(hash_mib) {}

    void new_game();

    StrongTable& table() { return table_; }

  private:
    friend class StrongPolicy;

    StrongTable table_;
    // The work banked: chance nodes of budgets in work, microseconds of time
    // budgets. Every move banks its budget, and spends from the bank.
    std::uint64_t banked_nodes_ = 0;
    std::uint64_t banked_us_ = 0;
    std::uint8_t last_depth_ = 0;  // of the last move searched
    // What the table's entries were computed for: the spawn rule, and the
    // tables or the network that scored their leaves. Entries of another hold
    // other values.
    std::optional<SpawnModel> spawn_;
    const EngineTables* scored_by_ = nullptr;
    const NTupleNetwork* network_ = nullptr;
};

// The policy of one move of a strong game (deepen.h):
// 1. The move's budget (its time budget, or the node budget of a budget in
//    work) goes to the bank, spent or not. What the move is meant to spend is
//    what the bank holds up to strong_work_weight times its budget (the
//    allowance); an iteration that runs longer than expected may go on to
//    twice that, never past the bank, so that it is seldom cut short and its
//    work lost. So a game's moves spend on average no more than their budget.
// 2. Iterations start a little below the last move's depth (the table holds
//    the shallower ones), or straight at the depth of a depth budget given
//    alone (nothing could cut it short).
// 3. An iteration starts only when its cost, predicted from the growth of the
//    last two, fits the allowance; deepening goes on past the default
//    search's cap, up to MAX_STRONG_DEPTH (or the depth budget), while the
//    depth limit still cut some path below the root (when it cut none, a
//    deeper search finds exactly the same).
// 4. Every iteration past FIRST_DEPTH is spread over the threads: what the
//    table answers costs little and says nothing of the iteration's size.
// 5. The table is emptied when the rule, the scoring tables or the network
//    differ from those its entries were computed with, and aged by one search.
// 6. What the move spent leaves the bank. A move without a choice spends
//    nothing and says nothing of the depth the next one starts from.
// Every sum and scaling of a budget saturates: a budget of any size banks and
// spends as the largest one there is.
class StrongPolicy {
  public:
    StrongPolicy(StrongGame& game, Board board, const SearchLimits& limits,
                 const SearchSetting& setting);

    std::uint8_t begin(Board board, MonoTime start);
    std::optional<IterationLimits> next(std::uint8_t depth, std::uint64_t nodes);
    bool another(std::uint8_t depth, const IterationOutcome& outcome);
    void finish(const SearchResult& result);

    // What one iteration cost.
    struct Cost {
        std::uint64_t nodes = 0;
        std::uint64_t us = 0;
    };

    // What the move may spend (1. above), for the tests: U64_MAX where its
    // budget is not of that kind.
    std::uint64_t allowed_nodes() const { return allowed_nodes_; }
    std::uint64_t most_nodes() const { return most_nodes_; }
    std::uint64_t allowed_us() const { return allowed_us_; }
    std::uint64_t most_us() const { return most_us_; }

  private:
    StrongGame& game_;
    SearchLimits limits_;
    SearchSetting setting_;
    std::uint64_t allowed_nodes_;
    std::uint64_t allowed_us_;
    std::uint64_t most_nodes_;
    std::uint64_t most_us_;
    std::uint8_t cap_ = MAX_STRONG_DEPTH;
    MonoTime start_{};
    MonoTime iteration_deadline_ = NEVER_DEADLINE;
    std::uint64_t elapsed_before_ = 0;  // microseconds from the start to the iteration's
    bool completed_ = false;            // an iteration completed
    Cost before_, last_;                // the last two completed iterations
};

}  // namespace tessmarin
