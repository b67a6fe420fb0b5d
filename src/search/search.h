#pragma once

// The search as the modes see it: one call that chooses a move, the
// workspace that keeps memory, threads and the strong search's game from one
// call to the next, and the options' rules (--threads, --nodes, --depth,
// --hash). The folders below hold its parts: tables/ the tables, recursion/
// the expectimax recursion and one iteration, threads/ the threaded
// iteration, control/ the deepening loop and its two policies; this file puts
// them together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "board/board.h"
#include "board/spawn_model.h"
#include "board/tables.h"
#include "network/ntuple.h"
#include "search/control/budget.h"
#include "search/control/search_result.h"
#include "search/tables/strong_table.h"
#include "search/tables/transposition_table.h"
#include "util/clock.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// Chooses a move for `board` by the default search, deepening from depth 3
// until the budget runs out or the depth cap is reached. A budget of nullopt means automatic. The
// search expects new tiles as `spawn` says: by default, always a 2.
SearchResult find_best_move(const EngineTables& tables, Board board,
                            std::optional<std::uint64_t> budget_ms, SpawnModel spawn = {});

struct ParallelWork;
class StrongGame;

// The strong search (--strong, control/strong_policy.h) instead of the
// default, with a table of `hash_mib` MiB (--hash).
struct StrongOptions {
    std::size_t hash_mib = StrongTable::DEFAULT_MIB;
};

// Keeps the transposition table's memory from one search to the next, so a
// mode that searches move after move neither maps nor faults in a fresh table
// each time. Every default search still starts from an empty table, so results
// are exactly those of find_best_move, and a table that grew for a large
// search is given back to the system when that search ends. A workspace with
// two or more threads keeps them too, from its start to its end, and searches
// with all of them (threads/parallel_iteration.h).
class SearchWorkspace {
  public:
    SearchWorkspace();
    ~SearchWorkspace();
    SearchWorkspace(SearchWorkspace&&) noexcept;
    SearchWorkspace& operator=(SearchWorkspace&&) noexcept;

    // A workspace whose searches run on `threads` threads, the calling one
    // among them; 1 is the single-threaded search. With `strong`, its
    // searches are the strong search's, over a table it keeps from one search
    // to the next until new_game(). Fails, with no thread left running, when
    // the system refuses to start one or the memory of the strong table.
    static Expected<SearchWorkspace, ModeError> with_threads(
        unsigned threads, std::optional<StrongOptions> strong = std::nullopt);

    unsigned threads() const;
    bool strong() const { return strong_ != nullptr; }

    // A new game starts: the strong search forgets the last one (its table
    // and the work its moves banked). Nothing to do for the default search,
    // which keeps nothing from one search to the next.
    void new_game();

    // The move for `board` under `limits`, its leaves scored by `network`
    // when given (--net), else by the line scores of `tables`: the default
    // search's, or under --strong the next move of the strong search's game.
    SearchResult find_best_move(const EngineTables& tables, Board board,
                                std::optional<std::uint64_t> budget_ms, SpawnModel spawn = {});
    SearchResult find_best_move(const EngineTables& tables, Board board, const SearchLimits& limits,
                                SpawnModel spawn = {}, const NTupleNetwork* network = nullptr,
                                ClockFunction clock = steady_now);

  private:
    TranspositionTable tt_;
    std::unique_ptr<ParallelWork> parallel_;  // with two or more threads
    std::unique_ptr<StrongGame> strong_;      // with --strong
};

// The default search on one thread, of which find_best_move is the call with
// a fresh table. `tt` only lends its memory: it is emptied before every
// iteration.
SearchResult search_one_thread(const EngineTables& tables, Board board, const SearchLimits& limits,
                               TranspositionTable& tt, SpawnModel spawn = {},
                               ClockFunction clock = steady_now,
                               const NTupleNetwork* network = nullptr);

// The default search on the threads and the table of `work`.
SearchResult search_parallel(const EngineTables& tables, Board board, const SearchLimits& limits,
                             ParallelWork& work, SpawnModel spawn = {},
                             ClockFunction clock = steady_now,
                             const NTupleNetwork* network = nullptr);

// A budget in work as --nodes and --depth give it: chance nodes from 1, and
// depths from FIRST_DEPTH to MAX_DEPTH.
std::optional<std::uint64_t> parse_node_budget(std::string_view text);
std::optional<std::uint8_t> parse_depth_budget(std::string_view text);
// What they need, as their errors say it.
inline constexpr std::string_view NODE_BUDGET_RULE =
    "a number of chance nodes from 1 to 18446744073709551615";
inline constexpr std::string_view DEPTH_BUDGET_RULE = "a depth from 3 to 10";
static_assert(FIRST_DEPTH == 3 && MAX_DEPTH == 10);

// A table size as --hash gives it: whole MiB from StrongTable::MIN_MIB to
// StrongTable::MAX_MIB.
std::optional<std::size_t> parse_hash_mib(std::string_view text);
// What --hash needs, as its error says it.
inline constexpr std::string_view HASH_RULE = "a table size in MiB from 4 to 65536";
static_assert(StrongTable::MIN_MIB == 4 && StrongTable::MAX_MIB == 65536);

// The most threads one search may use.
inline constexpr unsigned MAX_SEARCH_THREADS = 256;

// The threads this process may run on at once: those of its CPU affinity
// mask, or the machine's count when that cannot be read; at least 1.
unsigned available_cores();

// A thread count as the command line gives it: a decimal number from 0 to
// MAX_SEARCH_THREADS, 0 meaning one per core (available_cores()).
std::optional<unsigned> parse_thread_count(std::string_view text);
// What --threads needs, as its error says it.
inline constexpr std::string_view THREAD_COUNT_RULE =
    "a number of threads from 0 (one per core) to 256";

// The threads a search runs on for a requested count: 0 asks for one per
// core, up to MAX_SEARCH_THREADS.
unsigned search_threads(unsigned requested);

}  // namespace tessmarin
