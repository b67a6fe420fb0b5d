/*
 * Puts a search together from four parts: a setting (tables, spawn model, network, clock), a
 * policy, a function that runs one iteration, and deepen(), which drives the other three.
 * default_search and strong_move differ in the policy and in how they treat the table between
 * iterations; both pick the threaded or the one-thread iteration by whether `parallel` is null.
 * The free functions lend a table or threads for one call, while SearchWorkspace owns them across
 * calls and sends each move to one of the two searches. The rest turns option texts and the
 * machine's cores into values within the search's limits.
 */
#include "search/search.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <thread>

#include "search/control/deepen.h"
#include "search/control/default_policy.h"
#include "search/control/strong_policy.h"
#include "search/recursion/iteration.h"
#include "search/threads/parallel_iteration.h"
#include "util/numbers.h"

namespace tessmarin {
namespace {

// One iteration on the calling thread over `table`, which the caller has
// prepared, reporting the entries that `entries` counts.
template <typename Table, typename Entries>
IterationOutcome one_thread_iteration(const SearchSetting& setting, Table& table,
                                      const IterationLimits& limits, const RootMoves& root,
                                      Entries entries) {
    auto ctx = iteration_context(setting, table, limits);
    IterationOutcome outcome;
    const bool completed = search_root(ctx, root, outcome.root);
    // The counters are copied whether or not the root search completed, so an abandoned iteration
    // still reports the work it did.
    outcome.nodes = ctx.nodes;
    outcome.tt_hits = ctx.tt_hits;
    outcome.entries = static_cast<std::size_t>(entries(ctx));
    // A growth that failed dropped an entry: the iteration is abandoned even
    // when it ended before the next check.
    outcome.aborted = !completed || table.out_of_memory();
    return outcome;
}

// The default search in `setting`, on the threads of `parallel` when given,
// else on the calling thread over `tt`.
SearchResult default_search(const SearchSetting& setting, Board board, const SearchLimits& limits,
                            TranspositionTable* tt, ParallelWork* parallel) {
    DefaultPolicy policy(limits, setting.clock);
    auto iterate = [&](const IterationLimits& iteration, const RootMoves& root,
                       std::size_t expected) {
        // `parallel` decides alone: when it is set, `tt` is never touched and may be null, as
        // search_parallel passes it. Without it, `tt` must point to a table.
        if (parallel) {
            parallel->table.clear();
            parallel->table.reserve(expected);
            return parallel_iteration(setting, iteration, root, *parallel, parallel->table,
                                      parallel->pieces);
        }
        tt->clear();
        tt->reserve(expected);
        // The table was emptied just above, so its size is the number of entries this iteration
        // stored.
        return one_thread_iteration(setting, *tt, iteration, root,
                                    [tt](const auto&) { return tt->size(); });
    };
    return deepen(setting, board, policy, iterate);
}

// The next move of the strong search's game, on the threads of `parallel`
// when given.
SearchResult strong_move(StrongGame& game, ParallelWork* parallel, const SearchSetting& setting,
                         Board board, const SearchLimits& limits) {
    StrongPolicy policy(game, board, limits, setting);
    StrongTable& table = game.table();
    // The expected size goes unused and nothing is cleared here: the game's table keeps its
    // entries from one iteration and one move to the next. Its total would therefore count older
    // work too, so the one-thread case reports the context's count of new entries instead.
    auto iterate = [&](const IterationLimits& iteration, const RootMoves& root, std::size_t) {
        if (parallel) {
            return parallel_iteration(setting, iteration, root, *parallel, table,
                                      parallel->strong_pieces);
        }
        return one_thread_iteration(setting, table, iteration, root,
                                    [](const auto& ctx) { return ctx.new_entries; });
    };
    return deepen(setting, board, policy, iterate);
}

}  // namespace

SearchResult find_best_move(const EngineTables& tables, Board board,
                            std::optional<std::uint64_t> budget_ms, SpawnModel spawn) {
    TranspositionTable tt;
    return search_one_thread(tables, board, SearchLimits{budget_ms, {}}, tt, spawn);
}

SearchResult search_one_thread(const EngineTables& tables, Board board, const SearchLimits& limits,
                               TranspositionTable& tt, SpawnModel spawn, ClockFunction clock,
                               const NTupleNetwork* network) {
    return default_search({tables, spawn, network, clock}, board, limits, &tt, nullptr);
}

SearchResult search_parallel(const EngineTables& tables, Board board, const SearchLimits& limits,
                             ParallelWork& work, SpawnModel spawn, ClockFunction clock,
                             const NTupleNetwork* network) {
    return default_search({tables, spawn, network, clock}, board, limits, nullptr, &work);
}

// These are defaulted here and not in the header, where ParallelWork and StrongGame are only
// declared: destroying or moving their unique_ptr needs the complete types.
SearchWorkspace::SearchWorkspace() = default;
SearchWorkspace::~SearchWorkspace() = default;
SearchWorkspace::SearchWorkspace(SearchWorkspace&&) noexcept = default;
SearchWorkspace& SearchWorkspace::operator=(SearchWorkspace&&) noexcept = default;

Expected<SearchWorkspace, ModeError> SearchWorkspace::with_threads(
    unsigned threads, std::optional<StrongOptions> strong) {
    SearchWorkspace workspace;
    if (strong) {
        try {
            workspace.strong_ = std::make_unique<StrongGame>(strong->hash_mib);
        } catch (const std::bad_alloc&) {
            // Running out of memory leaves as an error value like a refused thread does, so a
            // caller has one kind of failure to handle.
            return Expected<SearchWorkspace, ModeError>::failure(os_error(ENOMEM));
        }
    }
    // Both 0 and 1 leave `parallel_` null, which the other methods read as the calling thread
    // alone. A request for one thread per core has to go through search_threads() first, or its 0
    // would end here.
    if (threads <= 1) return workspace;
    auto work = ParallelWork::start(threads);
    // The early return destroys `workspace`, and with it a strong table already allocated above.
    if (!work) return Expected<SearchWorkspace, ModeError>::failure(work.error());
    workspace.parallel_ = std::move(work.value());
    return workspace;
}

unsigned SearchWorkspace::threads() const { return parallel_ ? parallel_->pool->threads() : 1; }

void SearchWorkspace::new_game() {
    if (strong_) strong_->new_game();
}

SearchResult SearchWorkspace::find_best_move(const EngineTables& tables, Board board,
                                             std::optional<std::uint64_t> budget_ms,
                                             SpawnModel spawn) {
    return find_best_move(tables, board, SearchLimits{budget_ms, {}}, spawn);
}

SearchResult SearchWorkspace::find_best_move(const EngineTables& tables, Board board,
                                             const SearchLimits& limits, SpawnModel spawn,
                                             const NTupleNetwork* network, ClockFunction clock) {
    const SearchSetting setting{tables, spawn, network, clock};
    // Returns before the release below, since the strong search's table has to outlive the move.
    // `tt_` plays no part in this case.
    if (strong_) return strong_move(*strong_, parallel_.get(), setting, board, limits);
    SearchResult result = default_search(setting, board, limits, &tt_, parallel_.get());
    // Only the table the search just ran on can have grown: the shared one with threads, `tt_`
    // without.
    if (parallel_) {
        parallel_->table.release_growth();
    } else {
        tt_.release_growth();
    }
    return result;
}

unsigned available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's mask is larger than the fixed-size cpu_set_t, as on very
    // large machines; the count then comes from the standard library, which may itself answer 0
    // for unknown.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

// A 0 is valid and is returned as 0, distinct from the nullopt of a refused text; search_threads()
// resolves it later.
std::optional<unsigned> parse_thread_count(std::string_view text) {
    const auto count = parse_unsigned(text, MAX_SEARCH_THREADS);
    if (!count) return std::nullopt;
    return static_cast<unsigned>(*count);
}

std::optional<std::uint64_t> parse_node_budget(std::string_view text) {
    const auto nodes = parse_unsigned(text);
    // A budget of 0 is refused like a text that doesn't parse.
    return nodes && *nodes > 0 ? nodes : std::nullopt;
}

std::optional<std::uint8_t> parse_depth_budget(std::string_view text) {
    const auto depth = parse_unsigned(text, MAX_DEPTH);
    // The parser bounds only the top, so the lower end is tested here: "2" gives nullopt, "3" and
    // "10" pass, and the result always fits in eight bits.
    if (!depth || *depth < FIRST_DEPTH) return std::nullopt;
    return static_cast<std::uint8_t>(*depth);
}

std::optional<std::size_t> parse_hash_mib(std::string_view text) {
    const auto mib = parse_unsigned(text, StrongTable::MAX_MIB);
    if (!mib || *mib < StrongTable::MIN_MIB) return std::nullopt;
    return static_cast<std::size_t>(*mib);
}

// Both paths are capped: a request for 300 gives 256, and 0 gives 8 on 8 available cores but 256
// on 384. The result is at least 1, because available_cores() never returns 0.
unsigned search_threads(unsigned requested) {
    if (requested != 0) return std::min(requested, MAX_SEARCH_THREADS);
    return std::min(available_cores(), MAX_SEARCH_THREADS);
}

}  // namespace tessmarin
