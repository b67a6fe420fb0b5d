#include "search/control/strong_policy.h"

#include <algorithm>

#include "search/control/default_policy.h"
#include "util/saturating.h"

namespace tessmarin {
namespace {

// The cost of the next iteration, as a multiple of the last one's, before two
// iterations have shown it.
constexpr double FIRST_GROWTH = 4.0;
// What growth a prediction believes: an iteration answered from the table
// costs next to nothing, and the one after it would look endless.
constexpr double MIN_GROWTH = 2.0;
constexpr double MAX_GROWTH = 6.0;
// How far below the last move's depth the first iteration starts: the
// shallower ones cost little and, with the table of the last move, often
// nothing.
constexpr std::uint8_t START_BELOW_LAST = 2;

// The work a move may do: what the bank holds, up to the position's share.
std::uint64_t allowance(std::uint64_t banked, std::uint64_t budget, float weight) {
    const double share = static_cast<double>(budget) * static_cast<double>(weight);
    return std::min(banked, saturating_count(share));
}

double growth(const StrongPolicy::Cost& before, const StrongPolicy::Cost& last, bool nodes) {
    const double a = nodes ? static_cast<double>(before.nodes) : static_cast<double>(before.us);
    const double b = nodes ? static_cast<double>(last.nodes) : static_cast<double>(last.us);
    // An iteration the table answered says nothing of the growth.
    if (a < 1000.0) return FIRST_GROWTH;
    return std::clamp(b / a, MIN_GROWTH, MAX_GROWTH);
}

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

void StrongGame::new_game() {
    table_.clear();
    banked_nodes_ = 0;
    banked_us_ = 0;
    last_depth_ = 0;
}

StrongPolicy::StrongPolicy(StrongGame& game, Board board, const SearchLimits& limits,
                           const SearchSetting& setting)
    : game_(game),
      limits_(limits),
      setting_(setting),
      allowed_nodes_(U64_MAX),
      allowed_us_(U64_MAX),
      most_nodes_(U64_MAX),
      most_us_(U64_MAX) {
    // 1. The bank, and what this move may spend of it.
    const float weight = strong_work_weight(board);
    if (limits.work.nodes) {
        game_.banked_nodes_ = saturating_add(game_.banked_nodes_, *limits.work.nodes);
        allowed_nodes_ = allowance(game_.banked_nodes_, *limits.work.nodes, weight);
        most_nodes_ = std::min(game_.banked_nodes_, saturating_mul(2, allowed_nodes_));
    }
    if (!limits.in_work()) {
        const std::uint64_t budget_us = saturating_mul(budget_for(board, limits.budget_ms), 1000);
        game_.banked_us_ = saturating_add(game_.banked_us_, budget_us);
        allowed_us_ = allowance(game_.banked_us_, budget_us, weight);
        most_us_ = std::min(game_.banked_us_, saturating_mul(2, allowed_us_));
    }
}

std::uint8_t StrongPolicy::begin(Board /*board*/, MonoTime start) {
    // 5. The table's entries, for this rule and these scores.
    const SpawnModel spawn = setting_.spawn;
    if (game_.spawn_) {
        const bool same_rule = game_.spawn_->p2 == spawn.p2 && game_.spawn_->p4 == spawn.p4;
        if (!same_rule || game_.scored_by_ != &setting_.tables ||
            game_.network_ != setting_.network) {
            game_.table_.clear();
        }
    }
    game_.spawn_ = spawn;
    game_.scored_by_ = &setting_.tables;
    game_.network_ = setting_.network;
    game_.table_.next_search();

    // 2. Where the iterations start, and how deep they may go.
    start_ = start;
    cap_ = limits_.work.depth ? std::min(*limits_.work.depth, MAX_STRONG_DEPTH) : MAX_STRONG_DEPTH;
    iteration_deadline_ = most_us_ == U64_MAX ? NEVER_DEADLINE : add_microseconds(start, most_us_);
    if (limits_.work.depth && !limits_.work.nodes) return cap_;
    const std::uint8_t last = game_.last_depth_;
    const std::uint8_t first = last > START_BELOW_LAST + FIRST_DEPTH
                                   ? static_cast<std::uint8_t>(last - START_BELOW_LAST)
                                   : FIRST_DEPTH;
    return std::min(first, cap_);
}

std::optional<IterationLimits> StrongPolicy::next(std::uint8_t depth, std::uint64_t nodes) {
    elapsed_before_ = saturating_count(elapsed_microseconds(start_, setting_.clock()));
    // 3. The next iteration is expected to cost what the last one's growth
    // says (after an iteration the table answered, a fixed growth).
    if (completed_) {
        const double more_nodes = static_cast<double>(last_.nodes) * growth(before_, last_, true);
        const double more_us = static_cast<double>(last_.us) * growth(before_, last_, false);
        if (limits_.work.nodes &&
            static_cast<double>(nodes) + more_nodes > static_cast<double>(allowed_nodes_)) {
            return std::nullopt;
        }
        if (allowed_us_ != U64_MAX &&
            static_cast<double>(elapsed_before_) + more_us > static_cast<double>(allowed_us_)) {
            return std::nullopt;
        }
    }
    if (nodes >= allowed_nodes_) return std::nullopt;
    IterationLimits limits{depth, iteration_deadline_, most_nodes_ - nodes};
    limits.spread = depth > FIRST_DEPTH;  // 4.
    return limits;
}

bool StrongPolicy::another(std::uint8_t depth, const IterationOutcome& outcome) {
    const std::uint64_t elapsed = saturating_count(elapsed_microseconds(start_, setting_.clock()));
    const Cost cost{outcome.nodes, elapsed - elapsed_before_};
    if (outcome.aborted) return false;
    completed_ = true;
    before_ = last_;
    last_ = cost;
    return outcome.root.depth_cut && depth < cap_;
}

void StrongPolicy::finish(const SearchResult& result) {
    // 6. What the move spent leaves the bank.
    game_.last_depth_ = result.depth;
    game_.banked_nodes_ = saturating_sub(game_.banked_nodes_, result.nodes);
    game_.banked_us_ = saturating_sub(game_.banked_us_, saturating_count(result.elapsed_us));
}

}  // namespace tessmarin
