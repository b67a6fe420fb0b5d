#include "search/expectimax.h"

#include <gtest/gtest.h>

#include "search/fixtures.h"

namespace tessmarin {
namespace {

using search_test::board_of;
using search_test::ScriptedClock;
using search_test::tables;

// A deadline long past: only a clock read can notice it.
constexpr MonoTime PAST{0, 0};

struct Recursion : ::testing::Test {
    void SetUp() override {
        ScriptedClock::reset([](std::uint64_t) { return MonoTime{5, 0}; });
    }
    TranspositionTable tt;
    SearchContext<ScriptedClock> ctx{PAST, tables(), tt};
};

// Every neighbour differs, so nothing can move; a 2 in the last cell keeps it so.
const Board DEAD = board_of({4, 8, 4, 8, 8, 4, 8, 4, 4, 8, 4, 8, 8, 4, 8, 2});
const Board ONE_GAP = DEAD & ~(Board{0xF} << 60);
const Board MID_GAME = board_of({128, 64, 32, 4, 16, 8, 2, 0, 4, 2, 0, 0, 0, 0, 0, 0});

TEST_F(Recursion, MoveNodeWithoutMovesScoresGameOverWithoutCountingANode) {
    EXPECT_EQ(max_node(ctx, DEAD, 1.0f), evaluate_board(tables(), DEAD) + -1000000.0f);
    EXPECT_EQ(ctx.nodes, 0u);
    EXPECT_EQ(ctx.depth, 0u);

    // The same through a chance node with one gap: one node, its only child lost.
    EXPECT_EQ(chance_node(ctx, ONE_GAP, 1.0f), evaluate_board(tables(), DEAD) + -1000000.0f);
    EXPECT_EQ(ctx.nodes, 1u);
    EXPECT_EQ(tt.size(), 1u);
}

TEST_F(Recursion, LeafAtTheDepthLimitCountsButNeitherProbesNorStores) {
    tt.store(MID_GAME, {-5.0f, 0});
    ctx.depth = 3;
    EXPECT_EQ(chance_node(ctx, MID_GAME, 1.0f), evaluate_board(tables(), MID_GAME));
    EXPECT_EQ(ctx.nodes, 1u);
    EXPECT_EQ(ctx.tt_hits, 0u);
    EXPECT_EQ(tt.size(), 1u);
    EXPECT_EQ(tt.find(MID_GAME)->value, -5.0f);
}

TEST_F(Recursion, ProbabilityCutoffIsStrictlyBelowTheSinglePrecisionConstant) {
    EXPECT_EQ(chance_node(ctx, MID_GAME, 0.00009f), evaluate_board(tables(), MID_GAME));
    EXPECT_EQ(ctx.nodes, 1u);
    EXPECT_EQ(tt.size(), 0u);

    const float at_cutoff = chance_node(ctx, MID_GAME, 0.0001f);
    EXPECT_NE(at_cutoff, evaluate_board(tables(), MID_GAME));
    EXPECT_GT(ctx.nodes, 2u);
    ASSERT_TRUE(tt.find(MID_GAME));
    EXPECT_EQ(tt.find(MID_GAME)->value, at_cutoff);
    // Its children were reached with 0.0001 / 8 and are leaves: nothing else stored.
    EXPECT_EQ(tt.size(), 1u);
}

TEST_F(Recursion, StoredEntryAnswersOnlyNodesWithAtLeastItsDepthCounter) {
    constexpr float SENTINEL = 12345.0f;
    ctx.depth_limit = 5;
    for (int depth : {2, 3}) {
        SCOPED_TRACE(depth);
        tt.store(MID_GAME, {SENTINEL, 2});
        ctx.depth = static_cast<std::uint8_t>(depth);
        ctx.tt_hits = 0;
        EXPECT_EQ(chance_node(ctx, MID_GAME, 1.0f), SENTINEL);
        EXPECT_EQ(ctx.tt_hits, 1u);
    }

    ctx.depth = 1;
    ctx.depth_limit = 3;
    ctx.nodes = 0;
    const float value = chance_node(ctx, MID_GAME, 1.0f);
    EXPECT_NE(value, SENTINEL);
    EXPECT_GT(ctx.nodes, 1u);
    EXPECT_EQ(ctx.depth, 1u);
    ASSERT_TRUE(tt.find(MID_GAME));
    EXPECT_EQ(tt.find(MID_GAME)->value, value);
    EXPECT_EQ(tt.find(MID_GAME)->depth, 1u);
}

TEST_F(Recursion, SingleGapPassesItsProbabilityUnchanged) {
    // One gap whose 2 merges with the 2 above it, so the move node has moves.
    const Board board = board_of({4, 8, 4, 8, 8, 4, 8, 4, 4, 8, 4, 2, 8, 4, 8, 0});
    ASSERT_EQ(count_empty(board), 1u);
    const Board spawned = board | (Board{1} << 60);

    // At exactly the cutoff the chance nodes below the move node are still searched.
    TranspositionTable other_tt;
    SearchContext<ScriptedClock> reference{PAST, tables(), other_tt};
    ctx.depth_limit = reference.depth_limit = 4;
    EXPECT_EQ(chance_node(ctx, board, 0.0001f), max_node(reference, spawned, 0.0001f));
    EXPECT_EQ(ctx.nodes, reference.nodes + 1);
    EXPECT_GT(other_tt.size(), 0u);
}

TEST_F(Recursion, FewerThan1024NodesNeverReadTheClock) {
    const Board board = board_of({2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ctx.depth_limit = 2;
    chance_node(ctx, board, 1.0f);
    ASSERT_LT(ctx.nodes, 1024u);
    EXPECT_FALSE(ctx.aborted);
    EXPECT_EQ(ScriptedClock::reads, 0u);
}

TEST_F(Recursion, The1024thNodeReadsTheClockFirstAndAbortsAtThePastDeadline) {
    chance_node(ctx, MID_GAME, 1.0f);
    EXPECT_TRUE(ctx.aborted);
    EXPECT_EQ(ctx.nodes, 1024u);
    EXPECT_EQ(ScriptedClock::reads, 1u);
}

TEST_F(Recursion, ClockBeforeTheDeadlineLetsTheWalkFinish) {
    ctx.deadline = MonoTime{5, 1};
    const float value = chance_node(ctx, MID_GAME, 1.0f);
    EXPECT_FALSE(ctx.aborted);
    EXPECT_EQ(ScriptedClock::reads, ctx.nodes / 1024);
    EXPECT_EQ(ctx.depth, 0u);

    // Same board, same limit, fresh table: the same bits and counts.
    TranspositionTable again_tt;
    SearchContext<ScriptedClock> again{MonoTime{5, 1}, tables(), again_tt};
    EXPECT_EQ(chance_node(again, MID_GAME, 1.0f), value);
    EXPECT_EQ(again.nodes, ctx.nodes);
    EXPECT_EQ(again.tt_hits, ctx.tt_hits);
}

}  // namespace
}  // namespace tessmarin
