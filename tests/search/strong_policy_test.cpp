#include "search/control/strong_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "search/control/deepen.h"
#include "search/fixtures.h"

namespace tessmarin {
namespace {

using search_test::after_t0;
using search_test::board_of;
using search_test::ScriptedClock;
using search_test::T0;
using search_test::tables;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// Eight empty cells: a move's share is half its budget.
const Board OPEN = board_of({128, 64, 32, 4, 16, 8, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0});
// Four empty cells: a share of one budget.
const Board HALF_FULL = board_of({128, 64, 32, 4, 16, 8, 2, 4, 4, 2, 8, 2, 0, 0, 0, 0});
// One empty cell at the crunch of 2048 (tiles 97 % of twice the largest):
// three times three budgets, capped at eight.
const Board CRUNCH = board_of({1024, 512, 256, 128, 8, 16, 32, 64, 4, 2, 4, 2, 2, 4, 2, 0});
// The setting of every test's search: 2s alone, the line scores, the
// scripted clock.
const SearchSetting SCRIPTED{tables(), {}, nullptr, &ScriptedClock::now};

// One legal move only.
const Board ONLY_DOWN = board_of({2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 0, 0, 0, 0});

TEST(StrongPolicy, WorkWeightGrowsAsTheBoardFillsAndAtTheCrunch) {
    EXPECT_EQ(strong_work_weight(OPEN), 0.5f);
    EXPECT_EQ(strong_work_weight(HALF_FULL), 1.0f);
    EXPECT_EQ(strong_work_weight(CRUNCH), 8.0f);
}

// The iteration a test scripts: how many nodes each depth counts, whether its
// depth limit cut a path, and whether it is abandoned; every call is kept.
struct ScriptedIterations {
    struct Step {
        std::uint64_t nodes = 1000;
        bool depth_cut = true;
        bool aborted = false;
    };
    std::vector<Step> by_depth = std::vector<Step>(32);
    std::vector<IterationLimits> calls;

    IterationOutcome operator()(const IterationLimits& limits, const RootMoves&, std::size_t) {
        calls.push_back(limits);
        const Step& step = by_depth[limits.depth];
        IterationOutcome outcome;
        outcome.nodes = step.nodes;
        outcome.aborted = step.aborted;
        outcome.root.depth_cut = step.depth_cut;
        return outcome;
    }
};

// One move of `game` through the loop, under a clock that advances by
// `us_per_read` microseconds at each reading.
SearchResult move(StrongGame& game, Board board, const SearchLimits& limits,
                  ScriptedIterations& iterations, std::uint64_t us_per_read = 0) {
    ScriptedClock::reset(
        [us_per_read](std::uint64_t n) { return add_microseconds(T0, n * us_per_read); });
    StrongPolicy policy(game, board, limits, SCRIPTED);
    return deepen(SCRIPTED, board, policy, iterations);
}

// What a move may spend: the bank (its own budget and what earlier moves
// left) up to its share of its budget, and up to twice that for an iteration
// that runs long, never past the bank; saturating at both ends of the range.
TEST(StrongPolicy, AllowanceIsTheBankUpToTheMovesShare) {
    struct Case {
        std::uint64_t left;  // what earlier moves of the game left in the bank
        std::uint64_t budget;
        Board board;
        std::uint64_t allowed, most;
    };
    const Case cases[] = {
        {0, 1000, HALF_FULL, 1000, 1000},     {0, 1000, OPEN, 500, 1000},
        {5000, 1000, HALF_FULL, 1000, 2000},  {5000, 1000, CRUNCH, 6000, 6000},
        {100'000, 1000, CRUNCH, 8000, 16000}, {0, 1, OPEN, 0, 0},
        {0, MAX, HALF_FULL, MAX, MAX},        {0, MAX, OPEN, std::uint64_t{1} << 63, MAX},
        {1000, MAX, CRUNCH, MAX, MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << " + " << c.budget);
        StrongGame game(StrongTable::MIN_MIB);
        ScriptedIterations iterations;
        if (c.left > 0) {
            // A move of an open board that spends nothing banks its budget.
            iterations.by_depth[3].aborted = true;
            iterations.by_depth[3].nodes = 0;
            move(game, OPEN, {std::nullopt, {c.left, std::nullopt}}, iterations);
        }
        const StrongPolicy policy(game, c.board, {std::nullopt, {c.budget, std::nullopt}},
                                  SCRIPTED);
        EXPECT_EQ(policy.allowed_nodes(), c.allowed);
        EXPECT_EQ(policy.most_nodes(), c.most);
        EXPECT_EQ(policy.allowed_us(), MAX);  // a budget in work has no time
    }
    // A time budget banks microseconds, saturating.
    StrongGame game(StrongTable::MIN_MIB);
    EXPECT_EQ(StrongPolicy(game, HALF_FULL, {50, {}}, SCRIPTED).allowed_us(), 50'000u);
    EXPECT_EQ(StrongPolicy(game, OPEN, {MAX, {}}, SCRIPTED).most_us(), MAX);
}

// Iterations go on while the depth limit cut a path and the next one's
// predicted cost fits the allowance; each may spend up to the most the move
// may spend, is spread over the threads past the first depth, and the next
// move starts two depths below this one's.
TEST(StrongPolicy, DeepensWhileTheNextIterationFitsAndDepthStillCuts) {
    StrongGame game(StrongTable::MIN_MIB);
    ScriptedIterations iterations;
    // Growth of 5 a depth: after 1,000, 5,000 and 25,000 nodes the next is
    // expected to cost 125,000, more than the 100,000 allowed.
    for (unsigned d = 3; d < 32; ++d) {
        iterations.by_depth[d].nodes = 1000 * static_cast<std::uint64_t>(std::pow(5, d - 3));
    }
    const SearchLimits limits{std::nullopt, {100'000, std::nullopt}};
    const SearchResult first = move(game, HALF_FULL, limits, iterations);
    EXPECT_EQ(first.depth, 5u);
    EXPECT_EQ(first.nodes, 31'000u);
    ASSERT_EQ(iterations.calls.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const IterationLimits& call = iterations.calls[i];
        EXPECT_EQ(call.depth, 3 + i);
        EXPECT_EQ(call.nodes, 100'000 - (i == 0 ? 0 : i == 1 ? 1000 : 6000));
        EXPECT_EQ(call.deadline, NEVER_DEADLINE);
        EXPECT_EQ(call.spread, i > 0);
        EXPECT_EQ(call.repeat, i > 0);
    }

    // The next move starts at 3 again (5 - 2), now with 69,000 nodes left in
    // the bank beside its own 100,000: the same depths fit.
    iterations.calls.clear();
    for (unsigned d = 6; d < 32; ++d) iterations.by_depth[d].depth_cut = false;
    iterations.by_depth[5].depth_cut = false;
    const SearchResult second = move(game, HALF_FULL, limits, iterations);
    EXPECT_EQ(second.depth, 5u);  // depth 5 cut nothing: no deeper one
    EXPECT_EQ(iterations.calls.front().depth, 3u);

    // A move deep in the game starts two below the last one, and stops at the
    // depth budget.
    StrongGame deep(StrongTable::MIN_MIB);
    ScriptedIterations cheap;
    for (auto& step : cheap.by_depth) step.nodes = 10;
    EXPECT_EQ(move(deep, HALF_FULL, {std::nullopt, {MAX, 9}}, cheap).depth, 9u);
    cheap.calls.clear();
    EXPECT_EQ(move(deep, HALF_FULL, {std::nullopt, {MAX, 12}}, cheap).depth, 12u);
    EXPECT_EQ(cheap.calls.front().depth, 7u);
}

// The largest node budget with a depth: every depth up to it is searched,
// none of the bank's sums wraps around, and the bank stays full.
TEST(StrongPolicy, LargestNodeBudgetSearchesToTheDepthBudget) {
    StrongGame game(StrongTable::MIN_MIB);
    ScriptedIterations iterations;
    for (int i = 0; i < 3; ++i) {
        iterations.calls.clear();
        const SearchResult result = move(game, CRUNCH, {std::nullopt, {MAX, 5}}, iterations);
        EXPECT_EQ(result.depth, 5u);
        EXPECT_EQ(iterations.calls.size(), 3u);
        EXPECT_EQ(iterations.calls.back().nodes, MAX - 2000);
    }
    // A depth budget alone goes straight to its depth.
    iterations.calls.clear();
    EXPECT_EQ(move(game, OPEN, {std::nullopt, {std::nullopt, 7}}, iterations).depth, 7u);
    EXPECT_EQ(iterations.calls.size(), 1u);
}

// Under a time budget the clock decides: an iteration starts only when its
// predicted time fits the allowance, and may run to twice it (its deadline).
TEST(StrongPolicy, TimeBudgetPredictsIterationsByTheirTime) {
    StrongGame game(StrongTable::MIN_MIB);
    ScriptedIterations iterations;
    // Readings 2 ms apart: each iteration (read before and after) costs 2 ms,
    // and the next is predicted at 4 ms (a growth of 4 after the first, then
    // of at least 2). Depths 3 to 6 start by 14 ms; depth 7 would start at
    // 18 ms and is expected to end at 22 ms, past the 20 ms allowed.
    const SearchLimits limits{20, {}};  // a share of 20 ms on HALF_FULL
    const SearchResult result = move(game, HALF_FULL, limits, iterations, 2000);
    EXPECT_EQ(result.depth, 6u);
    ASSERT_EQ(iterations.calls.size(), 4u);
    // The most it may spend: the bank, which holds this move's 20 ms alone.
    EXPECT_EQ(iterations.calls.front().deadline, add_microseconds(T0, 20'000));
    EXPECT_EQ(iterations.calls.front().nodes, MAX);
}

// A position with a single move spends nothing, banks its budget, and does
// not change where the next move starts.
TEST(StrongPolicy, ForcedMoveBanksItsBudgetAndKeepsTheDepth) {
    StrongGame game(StrongTable::MIN_MIB);
    ScriptedIterations iterations;
    for (auto& step : iterations.by_depth) step.nodes = 10;
    const SearchLimits to_eight{std::nullopt, {1'000'000, 8}};
    EXPECT_EQ(move(game, HALF_FULL, to_eight, iterations).depth, 8u);
    const SearchResult forced = move(game, ONLY_DOWN, to_eight, iterations);
    EXPECT_EQ(forced.depth, 1u);
    EXPECT_EQ(forced.nodes, 0u);
    iterations.calls.clear();
    move(game, HALF_FULL, to_eight, iterations);
    EXPECT_EQ(iterations.calls.front().depth, 6u);
    // Depths 3 to 8 and 6 to 8 spent 90 nodes of three budgets; a crunch may
    // spend all the bank holds with its own budget.
    const StrongPolicy next(game, CRUNCH, to_eight, SCRIPTED);
    EXPECT_EQ(next.allowed_nodes(), 4'000'000u - 90);
}

// A new game forgets the bank and the depth; another rule forgets the table.
TEST(StrongPolicy, NewGameForgetsTheBankAndTheDepth) {
    StrongGame game(StrongTable::MIN_MIB);
    ScriptedIterations iterations;
    for (auto& step : iterations.by_depth) step.nodes = 10;
    const SearchLimits limits{std::nullopt, {1000, 9}};
    move(game, HALF_FULL, limits, iterations);
    game.new_game();
    iterations.calls.clear();
    move(game, HALF_FULL, limits, iterations);
    EXPECT_EQ(iterations.calls.front().depth, 3u);
    // Depths 3 to 9 spent 70 of this game's 1,000; a crunch's own budget adds
    // to what is left, and nothing of the game before.
    EXPECT_EQ(StrongPolicy(game, CRUNCH, limits, SCRIPTED).allowed_nodes(), 1930u);

    const std::uint64_t key = std::uint64_t{12345} << 16;
    game.table().store_hashed(key, {1.0f, 3, true, 1.0f, true});
    ScriptedClock::reset([](std::uint64_t) { return T0; });
    StrongPolicy same(game, HALF_FULL, limits, SCRIPTED);
    same.begin(HALF_FULL, T0);
    EXPECT_TRUE(game.table().lookup(key).found);
    StrongPolicy standard(game, HALF_FULL, limits,
                          {tables(), SpawnModel::with_p2(0.9f), nullptr, &ScriptedClock::now});
    standard.begin(HALF_FULL, T0);
    EXPECT_FALSE(game.table().lookup(key).found);
}

}  // namespace
}  // namespace tessmarin
