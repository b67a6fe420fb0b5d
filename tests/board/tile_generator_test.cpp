/*
 * Pins down the random generator and the way its draws become tiles, so that a seed and game
 * number always give the same game. Known seeds are compared with fixed boards, and copies of a
 * generator are used to look ahead or to count draws by comparing states. The number of draws
 * matters as much as the tiles, because one draw more or less shifts everything after it.
 */
#include "board/tile_generator.h"

#include <gtest/gtest.h>

namespace tessmarin {
namespace {

TEST(XorShift64, KnownDrawsAndStartBoardForSeedZero) {
    XorShift64 rng(0, 1);
    EXPECT_EQ(rng.state(), SEED_GAMMA);
    // Advancing the copy leaves `rng` at its start, so initial_board makes the same two draws. The
    // first is taken mod 16: its last hex digit D is cell 13.
    XorShift64 copy = rng;
    EXPECT_EQ(copy.next_u64(), 0xDC1B77AE0BF34DADULL);  // cell 13
    EXPECT_EQ(copy.next_u64(), 0x64F0EEB9026E6076ULL);  // 9 of the 15 left: cell 9
    EXPECT_EQ(initial_board(rng), 0x0010001000000000ULL);
    EXPECT_EQ(rng.state(), copy.state());  // exactly two draws
}

TEST(XorShift64, ZeroStateIsReplacedAndGamesAreSpacedByGamma) {
    // seed + 1 * gamma wraps to 0: game 1 then starts like game 1 of seed 0.
    EXPECT_EQ(XorShift64(0x61C8864680B583EBULL, 1).state(), SEED_GAMMA);
    // The seed is minus gamma in 64-bit arithmetic, so adding two gammas gives gamma itself. That
    // is not 0 and is kept as it stands.
    EXPECT_EQ(XorShift64(0x61C8864680B583EBULL, 2).state(), 0x61C8864680B583EBULL + 2 * SEED_GAMMA);
    EXPECT_EQ(XorShift64(5, 3).state(), 5 + 3 * SEED_GAMMA);
}

TEST(InitialBoard, TwoDistinctTwosForManyGames) {
    for (std::uint64_t game = 1; game <= 200; ++game) {
        XorShift64 rng(12345, game);
        const Board board = initial_board(rng);
        // 14 empty cells prove that the second 2 never landed on the first, which would leave 15.
        EXPECT_EQ(count_empty(board), 14u) << game;
        EXPECT_EQ(max_rank(board), 1) << game;
    }
}

TEST(SpawnTile, GoesToTheKthEmptyCell) {
    // One empty cell (cell 6): whatever the draw, the 2 lands there.
    const Board one_hole = 0x2222222222222222ULL & ~(Board{0xF} << 24);
    // With one empty cell the draw is taken mod 1, which is 0 for every seed.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        XorShift64 rng(seed, 1);
        EXPECT_EQ(spawn_tile(one_hole, rng), one_hole | (Board{1} << 24));
    }
    // Empty cells 0, 5 and 15 (board otherwise full of 4s): draw mod 3 picks one.
    const Board three_holes =
        0x3333333333333333ULL & ~(Board{0xF} | (Board{0xF} << 20) | (Board{0xF} << 60));
    XorShift64 rng(7, 1);
    XorShift64 probe = rng;
    const std::uint64_t draw = probe.next_u64();
    const unsigned cells[3] = {0, 5, 15};
    // Empty cells are counted upward from cell 0, so a remainder of 0, 1 or 2 means cell 0, 5 or
    // 15.
    EXPECT_EQ(spawn_tile(three_holes, rng), three_holes | (Board{1} << (4 * cells[draw % 3])));
}

TEST(SpawnTile, FullBoardIsUnchangedAndDrawsNothing) {
    const Board full = 0x1212121212121212ULL;
    XorShift64 rng(9, 1);
    EXPECT_EQ(spawn_tile(full, rng), full);
    // A fresh generator with the same seed and game still matches, so no draw was used up.
    EXPECT_EQ(rng.state(), XorShift64(9, 1).state());
}

TEST(StandardRules, EachTileDrawsItsCellThenItsRank) {
    // Seed 3, game 1, p2 = 0.9. The rank draws' top 24 bits read as fractions
    // 0.7068, 0.8625, 0.4425, 0.9403, 0.6411, 0.1597: the fourth tile is a 4.
    const SpawnModel standard = SpawnModel::with_p2(0.9f);
    XorShift64 rng(3, 1);
    Board board = initial_board(rng, standard);
    EXPECT_EQ(board, 0x0001000000000001ULL);  // cells 0 and 12
    const Board expected[] = {0x0001000000001001ULL, 0x0001000200001001ULL, 0x0001000210001001ULL,
                              0x0001000210001011ULL};
    // The new tiles go to cells 3, 8, 7 and 1. The one in cell 8 is the fourth tile overall and
    // gets rank 2, as 0.9403 is not below 0.9.
    for (const Board next : expected) {
        board = spawn_tile(board, rng, standard);
        EXPECT_EQ(board, next);
    }
    XorShift64 twelve(3, 1);
    // Six tiles, two at the start and four spawned, take two draws each.
    for (int i = 0; i < 12; ++i) twelve.next_u64();
    EXPECT_EQ(rng.state(), twelve.state());
}

TEST(StandardRules, ProbabilityOneDrawsAsTheTwoOnlyRuleAndZeroGivesOnlyFours) {
    XorShift64 two_only(3, 1), one(3, 1), zero(3, 1);
    Board a = initial_board(two_only), b = initial_board(one, SpawnModel::with_p2(1.0f));
    Board c = initial_board(zero, SpawnModel::with_p2(0.0f));
    for (int i = 0; i < 5; ++i) {
        a = spawn_tile(a, two_only);
        b = spawn_tile(b, one, SpawnModel::with_p2(1.0f));
        c = spawn_tile(c, zero, SpawnModel::with_p2(0.0f));
    }
    EXPECT_EQ(a, b);
    // Equal states show that p2 = 1 skips the rank draw: seven tiles cost 7 draws, not 14.
    EXPECT_EQ(two_only.state(), one.state());
    // Two start tiles and five spawns leave 16 - 7 = 9 cells empty.
    EXPECT_EQ(count_empty(c), 9u);
    for (unsigned cell = 0; cell < 16; ++cell) EXPECT_NE(cell_rank(c, cell), 1) << cell;
}

}  // namespace
}  // namespace tessmarin
