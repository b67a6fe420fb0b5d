#include "search/strong_search.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "search/parallel_search.h"
#include "search/root_search.h"

namespace tessmarin {
namespace {

// The cost of the next iteration, as a multiple of the last one's, before two
// iterations have shown it.
constexpr double FIRST_GROWTH = 4.0;
// What growth a prediction believes: an iteration answered from the table
// costs next to nothing, and the one after it would look endless.
constexpr double MIN_GROWTH = 2.0;
constexpr double MAX_GROWTH = 6.0;
// The least iterations start from, and how far below the last move's depth
// the first one starts: the shallower ones cost little and, with the table
// of the last move, often nothing.
constexpr std::uint8_t START_BELOW_LAST = 2;

// The work a move may do: what the bank holds, up to the position's share.
std::uint64_t allowance(std::uint64_t banked, std::uint64_t budget, float weight) {
    const auto share = static_cast<double>(budget) * static_cast<double>(weight);
    return std::min(banked, static_cast<std::uint64_t>(share));
}

double growth(const StrongSearch::Cost& before, const StrongSearch::Cost& last, bool nodes) {
    const double a = nodes ? static_cast<double>(before.nodes) : static_cast<double>(before.us);
    const double b = nodes ? static_cast<double>(last.nodes) : static_cast<double>(last.us);
    // An iteration the table answered says nothing of the growth.
    if (a < 1000.0) return FIRST_GROWTH;
    return std::clamp(b / a, MIN_GROWTH, MAX_GROWTH);
}

}  // namespace

namespace {

// How close `board` is to its crunch: its tiles' sum over twice its largest
// tile (near 1, the board holds the whole chain that builds the next tile).
double fill_of(Board board) {
    return static_cast<double>(tile_sum(board)) /
           static_cast<double>(std::uint64_t{2} << max_rank(board));
}

}  // namespace

float strong_work_weight(Board board) {
    const unsigned empty = count_empty(board);
    const Rank top = max_rank(board);
    // 1. Open boards need little; full ones more.
    float weight = empty >= 8   ? 0.5f
                   : empty >= 6 ? 0.75f
                   : empty >= 4 ? 1.0f
                   : empty >= 2 ? 2.0f
                                : 3.0f;
    // 2. At a crunch the chain of the largest tiles must hold to build the
    // next one: twice, three times as much.
    if (top >= 10) {
        const double fill = fill_of(board);
        if (fill >= 0.97) {
            weight *= 3.0f;
        } else if (fill >= 0.9) {
            weight *= 2.0f;
        }
    }
    return std::min(weight, 8.0f);
}

float strong_cutoff(Board /*board*/) { return PROBABILITY_CUTOFF; }

StrongSearch::StrongSearch(std::size_t hash_mib) : table_(hash_mib) {}

void StrongSearch::new_game() {
    table_.clear();
    banked_nodes_ = 0;
    banked_us_ = 0;
    last_depth_ = 0;
}

SearchResult StrongSearch::find_best_move(const EngineTables& tables, Board board,
                                          const SearchLimits& limits, SpawnModel spawn,
                                          ParallelWork* parallel, ClockFunction clock) {
    SearchResult result;
    const MonoTime start = clock();
    // 1. The budget of this move goes to the bank, spent or not.
    const float weight = strong_work_weight(board);
    // What the move is meant to spend (an iteration starts only when it is
    // expected to end within it), and the most it may spend (an iteration that
    // runs longer than expected may go on to that, so that it is seldom cut
    // short and its work lost: twice the first, never more than the bank).
    std::uint64_t allowed_nodes = UINT64_MAX;
    std::uint64_t allowed_us = UINT64_MAX;
    std::uint64_t most_nodes = UINT64_MAX;
    std::uint64_t most_us = UINT64_MAX;
    if (limits.work.nodes) {
        banked_nodes_ += *limits.work.nodes;
        allowed_nodes = allowance(banked_nodes_, *limits.work.nodes, weight);
        most_nodes = std::min(banked_nodes_, 2 * allowed_nodes);
    }
    if (!limits.in_work()) {
        const std::uint64_t budget_us = budget_for(board, limits.budget_ms) * 1000;
        banked_us_ += budget_us;
        allowed_us = allowance(banked_us_, budget_us, weight);
        most_us = std::min(banked_us_, 2 * allowed_us);
    }

    // 2. Legal moves.
    const RootMoves root = root_moves(tables, board);
    if (root.legal_count <= 1) {
        answer_forced_move(root, result);
        result.elapsed_us = elapsed_microseconds(start, clock());
        return result;
    }
    // Entries computed for another spawn rule hold other values.
    if (spawn_ && (spawn_->p2 != spawn.p2 || spawn_->p4 != spawn.p4)) table_.clear();
    spawn_ = spawn;
    table_.next_search();

    // 3. Iterations, from a little below the last move's depth, while the
    // next one is expected to fit in the allowance and the depth limit still
    // cut some path below the root (when it cut none, a deeper search would
    // find exactly the same).
    const float cutoff = strong_cutoff(board);
    const std::uint8_t cap =
        limits.work.depth ? std::min(*limits.work.depth, MAX_STRONG_DEPTH) : MAX_STRONG_DEPTH;
    const MonoTime iteration_deadline =
        most_us == UINT64_MAX ? NEVER_DEADLINE : add_microseconds(start, most_us);
    std::optional<std::array<float, 4>> completed;
    Cost before, last;  // the last two completed iterations
    // With a depth alone to reach, and nothing that could cut it short, the
    // shallower iterations would only cost: that depth is searched at once.
    const bool depth_alone = limits.work.depth && !limits.work.nodes;
    const std::uint8_t first =
        depth_alone
            ? cap
            : std::max<std::uint8_t>(FIRST_DEPTH,
                                     last_depth_ > START_BELOW_LAST + FIRST_DEPTH
                                         ? static_cast<std::uint8_t>(last_depth_ - START_BELOW_LAST)
                                         : FIRST_DEPTH);
    for (std::uint8_t depth = std::min(first, cap);; ++depth) {
        const u128 elapsed = elapsed_microseconds(start, clock());
        // The next iteration is expected to cost what the last one's growth
        // says (after an iteration the table answered, a fixed growth).
        if (completed) {
            const double nodes = static_cast<double>(last.nodes) * growth(before, last, true);
            const double us = static_cast<double>(last.us) * growth(before, last, false);
            if (limits.work.nodes &&
                static_cast<double>(result.nodes) + nodes > static_cast<double>(allowed_nodes)) {
                break;
            }
            if (allowed_us != UINT64_MAX &&
                static_cast<double>(elapsed) + us > static_cast<double>(allowed_us)) {
                break;
            }
        }
        if (result.nodes >= allowed_nodes) break;
        const IterationLimits iteration{depth, iteration_deadline, most_nodes - result.nodes,
                                        cutoff};
        StrongValue saw;
        IterationOutcome outcome;
        if (parallel) {
            // Every iteration past the first depth runs on all the threads:
            // what the table answers costs little and says nothing of the
            // next one (parallel_iteration runs one after a small one alone).
            parallel->last_nodes = depth > FIRST_DEPTH ? PARALLEL_MIN_NODES : 0;
            outcome = parallel_iteration(tables, spawn, clock, iteration, root, *parallel, table_,
                                         parallel->strong_pieces, &saw);
        } else {
            auto ctx = iteration_context(tables, table_, iteration, spawn, clock);
            outcome.aborted = !search_root(ctx, root, outcome.scores, &saw);
            outcome.nodes = ctx.nodes;
            outcome.tt_hits = ctx.tt_hits;
        }
        result.nodes += outcome.nodes;
        result.tt_hits += outcome.tt_hits;
        const Cost cost{outcome.nodes,
                        static_cast<std::uint64_t>(elapsed_microseconds(start, clock()) - elapsed)};
        if (outcome.aborted) break;
        completed = outcome.scores;
        result.depth = depth;
        before = last;
        last = cost;
        if (!saw.depth_bound || depth >= cap) break;
    }

    // 4. Scores and the move; what the move spent leaves the bank.
    if (!completed) result.depth = 1;
    choose_move(root, completed ? *completed : static_scores(tables, root), result);
    result.elapsed_us = elapsed_microseconds(start, clock());
    last_depth_ = result.depth;
    banked_nodes_ -= std::min(banked_nodes_, result.nodes);
    banked_us_ -=
        std::min<std::uint64_t>(banked_us_, static_cast<std::uint64_t>(result.elapsed_us));
    return result;
}

}  // namespace tessmarin
