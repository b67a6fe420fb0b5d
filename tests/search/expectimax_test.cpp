#include "search/recursion/expectimax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <map>

#include "search/fixtures.h"
#include "search/recursion_copy.h"

namespace tessmarin {
namespace {

using search_test::board_of;
using search_test::max_node;
using search_test::ScriptedClock;
using search_test::tables;

// A deadline long past: only a clock read can notice it.
constexpr MonoTime PAST{0, 0};

struct Recursion : ::testing::Test {
    void SetUp() override {
        ScriptedClock::reset([](std::uint64_t) { return MonoTime{5, 0}; });
    }
    TranspositionTable tt;
    SearchContext<TranspositionTable> ctx{PAST, tables(), tt, &ScriptedClock::now};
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
    SearchContext<TranspositionTable> reference{PAST, tables(), other_tt, &ScriptedClock::now};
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
    SearchContext<TranspositionTable> again{MonoTime{5, 1}, tables(), again_tt,
                                            &ScriptedClock::now};
    EXPECT_EQ(chance_node(again, MID_GAME, 1.0f), value);
    EXPECT_EQ(again.nodes, ctx.nodes);
    EXPECT_EQ(again.tt_hits, ctx.tt_hits);
}

// The standard game's chance nodes computed straight from their definition:
// every empty cell in ascending order, a 2 there with probability q·p2 and a
// 4 with q·p4 (a kind whose probability is 0 is skipped), the cell worth
// p2·v2 + p4·v4, the node the mean over cells. With `memo` it also keeps the
// table's rule: a stored value answers a node whose depth counter is at least
// the one it was computed at; otherwise the node is computed and stored anew.
class ReferenceSearch {
  public:
    ReferenceSearch(SpawnModel spawn, unsigned depth_limit, bool memo)
        : spawn_(spawn), limit_(depth_limit), memo_(memo) {}

    float chance(Board board, float p, unsigned depth) {
        ++nodes;
        if (p < PROBABILITY_CUTOFF || depth >= limit_) return evaluate_board(tables(), board);
        if (memo_) {
            if (const auto it = table_.find(board); it != table_.end()) {
                if (it->second.second != depth) ++recurrences_at_other_depths;
                if (it->second.second <= depth) {
                    ++hits;
                    return it->second.first;
                }
            }
        }
        const auto k = static_cast<float>(count_empty(board));
        const float q = p / k;
        const std::array<std::pair<float, float>, 2> kinds = {std::pair{spawn_.p2, q * spawn_.p2},
                                                              std::pair{spawn_.p4, q * spawn_.p4}};
        float sum = 0.0f;
        for (unsigned cell = 0; cell < 16; ++cell) {
            if (cell_rank(board, cell) != 0) continue;
            std::optional<float> cell_value;
            for (unsigned rank = 1; rank <= 2; ++rank) {
                const auto [weight, child_p] = kinds[rank - 1];
                if (child_p == 0.0f) continue;
                const float term =
                    weight * max(board | (Board{rank} << (4 * cell)), child_p, depth + 1);
                cell_value = cell_value ? *cell_value + term : term;
            }
            sum = sum + *cell_value;
        }
        const float value = sum / k;
        if (memo_) table_[board] = {value, depth};
        return value;
    }

    float max(Board board, float p, unsigned depth) {
        float best = -std::numeric_limits<float>::infinity();
        for (Direction dir : DIRECTIONS) {
            const Board moved = apply_move(tables(), board, dir);
            if (moved != board) best = std::max(best, chance(moved, p, depth));
        }
        if (best == -std::numeric_limits<float>::infinity()) {
            return evaluate_board(tables(), board) + GAME_OVER_PENALTY;
        }
        return best;
    }

    std::uint64_t nodes = 0;
    std::uint64_t hits = 0;
    std::uint64_t recurrences_at_other_depths = 0;

  private:
    SpawnModel spawn_;
    unsigned limit_;
    bool memo_;
    std::map<Board, std::pair<float, unsigned>> table_;
};

struct FourSpawns : ::testing::Test {
    void SetUp() override {
        ScriptedClock::reset([](std::uint64_t) { return MonoTime{5, 0}; });
    }
    // The engine's value of a chance node on `board`, from a fresh table.
    float search(Board board, SpawnModel spawn, std::uint8_t depth_limit) {
        ctx.depth_limit = depth_limit;
        ctx.spawn = spawn;
        const float value = chance_node(ctx, board, 1.0f);
        EXPECT_FALSE(ctx.aborted);
        return value;
    }
    static constexpr MonoTime NEVER{std::numeric_limits<std::uint64_t>::max(), 0};
    TranspositionTable tt;
    SearchContext<TranspositionTable> ctx{NEVER, tables(), tt, &ScriptedClock::now};
};

const Board SMALL = board_of({4, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const Board CROWDED = board_of({128, 64, 32, 16, 4, 8, 2, 0, 2, 4, 0, 0, 0, 2, 0, 0});

TEST_F(FourSpawns, MatchThePlainRecursionBitForBitWhereTheTableIsNotHit) {
    for (const float p2 : {1.0f, 0.9f, 0.5f, 0.0f}) {
        SCOPED_TRACE(p2);
        ctx.nodes = ctx.tt_hits = 0;
        tt.clear();
        const SpawnModel spawn = SpawnModel::with_p2(p2);
        const float value = search(SMALL, spawn, 1);
        ASSERT_EQ(ctx.tt_hits, 0u);
        ReferenceSearch reference(spawn, 1, false);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
                  std::bit_cast<std::uint32_t>(reference.chance(SMALL, 1.0f, 0)));
        EXPECT_EQ(ctx.nodes, reference.nodes);
    }
}

TEST_F(FourSpawns, ReuseStoredValuesAcrossDepthCountersByTheTableRule) {
    // With 4s, a board recurs at different depth counters: one 4 or two 2s
    // add the same to the tile sum.
    for (const Board board : {SMALL, CROWDED}) {
        SCOPED_TRACE(board);
        ctx.nodes = ctx.tt_hits = 0;
        tt.clear();
        const SpawnModel spawn = SpawnModel::with_p2(0.9f);
        const float value = search(board, spawn, 4);
        ReferenceSearch reference(spawn, 4, true);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
                  std::bit_cast<std::uint32_t>(reference.chance(board, 1.0f, 0)));
        EXPECT_EQ(ctx.nodes, reference.nodes);
        EXPECT_EQ(ctx.tt_hits, reference.hits);
        EXPECT_GT(reference.recurrences_at_other_depths, 0u);

        // Without the table the value differs only by what reuse changes.
        ReferenceSearch plain(spawn, 4, false);
        EXPECT_NEAR(plain.chance(board, 1.0f, 0), value, std::abs(value) * 1e-3f);
    }
}

TEST_F(FourSpawns, AProbabilityOfOneIsTheTwoOnlySearch) {
    const float two_only = search(CROWDED, SpawnModel{}, 4);
    const std::uint64_t nodes = ctx.nodes, hits = ctx.tt_hits;
    TranspositionTable other;
    SearchContext<TranspositionTable> again{NEVER, tables(), other, &ScriptedClock::now};
    again.depth_limit = 4;
    again.spawn = SpawnModel::with_p2(1.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(chance_node(again, CROWDED, 1.0f)),
              std::bit_cast<std::uint32_t>(two_only));
    EXPECT_EQ(again.nodes, nodes);
    EXPECT_EQ(again.tt_hits, hits);
}

}  // namespace
}  // namespace tessmarin
