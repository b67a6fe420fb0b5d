/*
 * Checks the controller that deepens a root search step by step: when it stops, which iteration it
 * reports and how it adds up the counts. Expected values mostly come from run_iteration, which
 * drives chance_node for one depth limit without the controller; scripted_search then runs the
 * controller under a clock whose n-th reading the test chooses. Both share ScriptedClock's static
 * script and read counter, and run_iteration installs its own script, so a test has to call it
 * before setting the script for the search it examines. The last test covers the deadline
 * arithmetic by itself.
 */
#include "search/control/deepen.h"
#include "search/search.h"

#include <gtest/gtest.h>

#include <limits>

#include "board/moves.h"
#include "search/fixtures.h"

namespace tessmarin {
namespace {

using search_test::after_t0;
using search_test::board_of;
using search_test::ScriptedClock;
using search_test::T0;
using search_test::tables;

using Scores = std::array<std::optional<float>, 4>;

// Neither of these two has a legal move: the first has no tile to slide, the second no gap and no
// equal neighbours.
const Board EMPTY = 0;
const Board DEAD = board_of({4, 8, 4, 8, 8, 4, 8, 4, 4, 8, 4, 8, 8, 4, 8, 2});
// Only DOWN moves it.
const Board ONLY_DOWN = board_of({2, 4, 2, 4, 4, 2, 4, 2, 2, 4, 2, 4, 0, 0, 0, 0});
const Board OPENING = board_of({2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});         // cap 3
const Board STAIRCASE = board_of({128, 64, 32, 4, 16, 8, 2, 0, 4, 2, 0, 0, 0, 0, 0, 0});  // cap 5
const Board TWO_GIANTS =
    board_of({32768, 32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});  // cap 5, 650 ms

// One deepening iteration run directly, as the controller should run it.
// With `abort_at_first_read`, the first clock read finds the deadline passed.
struct Iteration {
    // Indexed by direction; an entry stays empty if the move is illegal or the walk was aborted
    // before its value was complete.
    Scores scores;
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::uint64_t clock_reads = 0;
};

// The single-threaded search under the scripted clock.
SearchResult scripted_search(Board board, const SearchLimits& limits) {
    // A new table for each call keeps node and hit counts independent of earlier searches.
    TranspositionTable tt;
    return search_one_thread(tables(), board, limits, tt, {}, &ScriptedClock::now);
}

SearchResult scripted_search(Board board, std::optional<std::uint64_t> budget_ms) {
    return scripted_search(board, SearchLimits{budget_ms, {}});
}

Iteration run_iteration(Board board, std::uint8_t limit, bool abort_at_first_read = false) {
    // The clock stands still at 5 s. A deadline of 6 s is therefore never reached, while one of 5
    // s counts as passed at the first read, which comes with node 1,024.
    ScriptedClock::reset([](std::uint64_t) { return MonoTime{5, 0}; });
    TranspositionTable tt;
    SearchContext<TranspositionTable> ctx{abort_at_first_read ? MonoTime{5, 0} : MonoTime{6, 0},
                                          tables(), tt, &ScriptedClock::now};
    ctx.depth_limit = limit;
    Iteration it;
    for (Direction dir : DIRECTIONS) {
        const Board moved = apply_move(tables(), board, dir);
        // A move that leaves the board unchanged is illegal and gets no score.
        if (moved == board) continue;
        const float value = chance_node(ctx, moved, 1.0f);
        // Leaving before the assignment keeps the value of an unfinished walk out of the scores;
        // the counts still include its nodes.
        if (ctx.aborted) break;
        // The controller's scores for a completed iteration include this offset, so it is needed
        // for an exact comparison. The static fallback scores do not have it.
        it.scores[index_of(dir)] = value + ROOT_SCORE_OFFSET;
    }
    it.nodes = ctx.nodes;
    it.tt_hits = ctx.tt_hits;
    it.clock_reads = ScriptedClock::reads;
    return it;
}

TEST(RootSearch, NoLegalMoveAnswersEmpty) {
    for (Board board : {EMPTY, DEAD}) {
        for (std::optional<std::uint64_t> budget : {std::optional<std::uint64_t>{}, {0}, {50}}) {
            const SearchResult r = find_best_move(tables(), board, budget);
            EXPECT_FALSE(r.best_move);
            EXPECT_EQ(r.scores, Scores{});
            EXPECT_EQ(r.depth, 0u);
            EXPECT_EQ(r.nodes, 0u);
            EXPECT_EQ(r.tt_hits, 0u);
        }
    }
}

TEST(RootSearch, ForcedMoveAnswersAtOnceWhateverTheBudget) {
    for (std::optional<std::uint64_t> budget :
         {std::optional<std::uint64_t>{}, {0}, {std::numeric_limits<std::uint64_t>::max()}}) {
        // Read n lies n ms after T0, so the elapsed time shows which two reads were subtracted.
        ScriptedClock::reset([](std::uint64_t n) { return after_t0(n); });
        const SearchResult r = scripted_search(ONLY_DOWN, budget);
        EXPECT_EQ(r.best_move, Direction::Down);
        // Down is the second direction; its 0 stands in for a score, as no node was searched.
        EXPECT_EQ(r.scores, (Scores{std::nullopt, 0.0f, std::nullopt, std::nullopt}));
        EXPECT_EQ(r.depth, 1u);
        EXPECT_EQ(r.nodes, 0u);
        EXPECT_EQ(r.tt_hits, 0u);
        EXPECT_EQ(ScriptedClock::reads, 2u);
        EXPECT_EQ(r.elapsed_us, 1000u);  // from read 0 to read 1
    }
}

// The search of TWO_GIANTS (cap 5) runs to its cap when every later reading
// is just before the deadline, and stops short when it is exactly at it.
TEST(RootSearch, BudgetSetsTheDeadlineWithAFloorOf10Ms) {
    struct Case {
        std::optional<std::uint64_t> budget;
        std::uint64_t effective_ms;
    };
    // Budgets of 0 and 5 are raised to 10, while 11 is kept. Without a budget the automatic one
    // applies, 650 ms for this board.
    const Case cases[] = {{0, 10}, {5, 10}, {10, 10}, {11, 11}, {std::nullopt, 650}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effective_ms);
        for (bool at_deadline : {false, true}) {
            const MonoTime later = after_t0(c.effective_ms, at_deadline ? 0 : -1);
            // Reads 0 and 1 stay at T0, so the deadline is T0 plus the effective budget. From read
            // 2 on, the clock is either 1 ns short of it or exactly on it.
            ScriptedClock::reset([later](std::uint64_t n) { return n < 2 ? T0 : later; });
            const SearchResult r = scripted_search(TWO_GIANTS, c.budget);
            if (at_deadline) {
                EXPECT_LT(r.depth, 5u);
            } else {
                EXPECT_EQ(r.depth, 5u);
            }
        }
    }
}

TEST(RootSearch, BudgetNearTheLimitOfMillisecondsSearchesToTheCap) {
    // A deadline that wrapped around would lie in the past and end the search before its cap.
    constexpr std::uint64_t LARGEST = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(find_best_move(tables(), OPENING, LARGEST).depth, 3u);
    const SearchResult r = find_best_move(tables(), TWO_GIANTS, LARGEST - 999);
    EXPECT_EQ(r.depth, 5u);
    EXPECT_EQ(r.best_move, Direction::Left);
}

TEST(RootSearch, AbortInTheFirstIterationFallsBackToStaticScores) {
    // Read 2, the first one inside iteration 3, already meets the deadline, so no iteration
    // completes.
    ScriptedClock::reset([](std::uint64_t n) { return n < 2 ? T0 : after_t0(10); });
    const SearchResult r = scripted_search(STAIRCASE, 10);
    Scores expected;
    for (Direction dir : DIRECTIONS) {
        const Board moved = apply_move(tables(), STAIRCASE, dir);
        if (moved != STAIRCASE) expected[index_of(dir)] = evaluate_board(tables(), moved);
    }
    EXPECT_EQ(r.scores, expected);
    EXPECT_EQ(r.depth, 1u);
    // The nodes of the abandoned iteration are still counted, up to the one that read the clock.
    EXPECT_EQ(r.nodes, 1024u);
    EXPECT_EQ(r.tt_hits, run_iteration(STAIRCASE, 3, true).tt_hits);
    EXPECT_EQ(r.best_move, Direction::Right);
}

// Reads 0 and 1 set up the call; each iteration then reads once per 1,024
// nodes and once after it completes.
TEST(RootSearch, AbortInALaterIterationReportsThePreviousOneWithSummedCounts) {
    for (int aborted : {4, 5}) {
        SCOPED_TRACE(aborted);
        const auto aborted_limit = static_cast<std::uint8_t>(aborted);
        // Becomes the number of the first read inside the iteration to abort. If iteration 3 reads
        // the clock r times, those are reads 2 to r + 1, the check after it is r + 2, and
        // iteration 4 starts at r + 3.
        std::uint64_t reads_before = 2, nodes = 0, hits = 0;
        Iteration last;
        for (std::uint8_t limit = 3; limit < aborted_limit; ++limit) {
            last = run_iteration(STAIRCASE, limit);
            reads_before += last.clock_reads + 1;
            // Each run here starts with an empty table, so the sums match only if the controller's
            // iterations reuse no entries from earlier ones.
            nodes += last.nodes;
            hits += last.tt_hits;
        }
        const Iteration partial = run_iteration(STAIRCASE, aborted_limit, true);
        ScriptedClock::reset(
            [reads_before](std::uint64_t n) { return n < reads_before ? T0 : after_t0(10); });
        const SearchResult r = scripted_search(STAIRCASE, 10);
        EXPECT_EQ(r.depth, aborted_limit - 1);
        EXPECT_EQ(r.scores, last.scores);
        EXPECT_EQ(r.nodes, nodes + 1024);
        EXPECT_EQ(r.tt_hits, hits + partial.tt_hits);
    }
}

TEST(RootSearch, IterationFinishingPastTheDeadlineIsReportedAndEndsTheLoop) {
    const Iteration first = run_iteration(STAIRCASE, 3);
    const std::uint64_t check = 2 + first.clock_reads;  // the read after iteration 3
    ScriptedClock::reset([check](std::uint64_t n) { return n < check ? T0 : after_t0(10); });
    const SearchResult r = scripted_search(STAIRCASE, 10);
    EXPECT_EQ(r.depth, 3u);
    EXPECT_EQ(r.scores, first.scores);
    EXPECT_EQ(r.nodes, first.nodes);
    EXPECT_EQ(r.tt_hits, first.tt_hits);
    // Reads 0 to check make check + 1, and the final one for the elapsed time adds another.
    EXPECT_EQ(ScriptedClock::reads, check + 2);  // the check and the final reading
}

// A search with a budget in work, under a clock whose every reading is long
// past any deadline: a budget in work has none, so the clock changes nothing.
SearchResult search_in_work(Board board, SearchLimits::Work work) {
    ScriptedClock::reset([](std::uint64_t n) { return after_t0(n * 1'000'000); });
    // The 10 ms given alongside must be ignored: readings are 1,000 s apart, so a deadline would
    // end the search at its first check.
    return scripted_search(board, SearchLimits{10, work});
}

TEST(RootSearch, DepthBudgetSearchesToItOrTheCapWhicheverIsLower) {
    struct Case {
        Board board;
        std::uint8_t depth;
        unsigned reached;
    };
    // OPENING asked for depth 10 stops at its cap of 3; STAIRCASE asked for 4 stops there, below
    // its cap of 5.
    const Case cases[] = {{OPENING, 3, 3},   {OPENING, 10, 3},  {STAIRCASE, 4, 4},
                          {STAIRCASE, 5, 5}, {STAIRCASE, 8, 5}, {TWO_GIANTS, 3, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(search_in_work(c.board, {std::nullopt, c.depth}).depth, c.reached)
            << std::hex << c.board << " to depth " << int{c.depth};
    }
    // Up to the cap it is the search with a budget that never runs out.
    const SearchResult full = find_best_move(tables(), STAIRCASE, 600000);
    const SearchResult capped = search_in_work(STAIRCASE, {std::nullopt, 10});
    EXPECT_EQ(capped.nodes, full.nodes);
    EXPECT_EQ(capped.scores, full.scores);
}

// STAIRCASE's iterations 3, 4 and 5 (its cap) count n3, n4 and n5 chance
// nodes. The iteration whose count reaches what the budget leaves it is
// abandoned at that count, and the last completed one answers.
TEST(RootSearch, NodeBudgetAbandonsTheIterationThatReachesIt) {
    const Iteration i3 = run_iteration(STAIRCASE, 3);
    const Iteration i4 = run_iteration(STAIRCASE, 4);
    const Iteration i5 = run_iteration(STAIRCASE, 5);
    const std::uint64_t n3 = i3.nodes, n4 = i4.nodes, n5 = i5.nodes;
    const Scores none;
    struct Case {
        std::uint64_t budget;
        unsigned depth;
        std::uint64_t nodes;
        const Scores& scores;  // `none`: the static scores of the fallback
    };
    // With n3 the budget is reached on iteration 3's last node, so even that one is abandoned. One
    // node more lets it complete, and iteration 4 then stops at its first node, for n3 + 1 in
    // total. The last row has one node to spare, so its count stays below the budget.
    const Case cases[] = {
        {1, 1, 1, none},
        {n3 - 1, 1, n3 - 1, none},
        {n3, 1, n3, none},
        {n3 + 1, 3, n3 + 1, i3.scores},
        {n3 + n4, 3, n3 + n4, i3.scores},
        {n3 + n4 + 1, 4, n3 + n4 + 1, i4.scores},
        {n3 + n4 + n5 + 1, 5, n3 + n4 + n5, i5.scores},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        const SearchResult r = search_in_work(STAIRCASE, {c.budget, std::nullopt});
        EXPECT_EQ(r.depth, c.depth);
        EXPECT_EQ(r.nodes, c.nodes);
        // Compared by address: `none` only marks the rows that fall back, whose scores are not
        // checked here.
        if (&c.scores != &none) {
            EXPECT_EQ(r.scores, c.scores);
        }
    }
    // Both parts at once: whichever binds first.
    EXPECT_EQ(search_in_work(STAIRCASE, {n3 + n4 + 1, 3}).depth, 3u);
    // Here the nodes bind: iteration 4 is abandoned at its first node, well before depth 5.
    EXPECT_EQ(search_in_work(STAIRCASE, {n3 + 1, 5}).depth, 3u);
}

TEST(RootSearch, EqualTopScoresGoToTheEarliestDirection) {
    // Columns hold four different tiles, so only Left and Right are legal. Their results mirror
    // each other, which makes the scores equal.
    const Board rows = board_of({2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16});
    const SearchResult r = find_best_move(tables(), rows, 600000);
    ASSERT_TRUE(r.scores[index_of(Direction::Left)]);
    EXPECT_EQ(r.scores[index_of(Direction::Left)], r.scores[index_of(Direction::Right)]);
    EXPECT_EQ(r.best_move, Direction::Left);
}

TEST(RootSearch, SameSearchTwiceGivesTheSameResult) {
    const SearchResult a = find_best_move(tables(), STAIRCASE, 600000);
    const SearchResult b = find_best_move(tables(), STAIRCASE, 600000);
    EXPECT_EQ(a.best_move, b.best_move);
    EXPECT_EQ(a.scores, b.scores);
    // Reaching the cap shows that the clock did not cut the search short; otherwise the counts
    // could differ between runs.
    EXPECT_EQ(a.depth, 5u);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.tt_hits, b.tt_hits);
}

TEST(Clock, DeadlineCarriesNanosecondsAndSaturates) {
    // 999,999,999 ns plus 1,000,000 ns is 1,000,999,999 ns: one second is carried and 999,999 ns
    // remain.
    EXPECT_EQ(add_milliseconds({1, 999'999'999}, 1), (MonoTime{2, 999'999}));
    EXPECT_EQ(add_milliseconds({1, 0}, 2'500), (MonoTime{3, 500'000'000}));
    const MonoTime never{std::numeric_limits<std::uint64_t>::max(), 999'999'999};
    EXPECT_EQ(add_milliseconds({5, 0}, std::numeric_limits<std::uint64_t>::max()),
              (MonoTime{5 + 18'446'744'073'709'551, 615'000'000}));
    // The seconds cannot grow further, so both fields go to their maximum instead of wrapping.
    EXPECT_EQ(add_milliseconds({never.sec, 0}, 1'000), never);
    // The difference is 1,000,001,001 ns, and the odd nanosecond is dropped.
    EXPECT_EQ(elapsed_microseconds({1, 999'999'999}, {3, 1'000}), 1'000'001u);
}

}  // namespace
}  // namespace tessmarin
