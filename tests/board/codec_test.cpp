/*
 * Checks the conversion between a list of 16 tile values and the packed 64-bit board, in which a
 * cell stores its tile's power of two in four bits. A single value is ranked first, then whole
 * lists are packed and unpacked, with the error texts pinned word for word.
 */
#include "board/codec.h"

#include <gtest/gtest.h>

namespace tessmarin {
namespace {

TEST(TileRank, AcceptsPowersOfTwoAndRefusesTheRestWithItsMessage) {
    struct Case {
        std::uint32_t value;
        int rank;  // -1: refused with `error`
        const char* error;
    };
    // 40000 is above 32768 yet gets the message for a value that is no power of two, so that test
    // comes before the size limit.
    const Case cases[] = {
        {0, 0, ""},
        {1, 0, ""},  // 2^0 passes both tests and is an empty cell
        {2, 1, ""},
        {2048, 11, ""},
        {32768, 15, ""},
        {3, -1, "tile không hợp lệ: 3"},
        {40000, -1, "tile không hợp lệ: 40000"},
        {4294967295u, -1, "tile không hợp lệ: 4294967295"},
        {65536, -1, "tile 65536 vượt giới hạn native 32768"},
        {2147483648u, -1, "tile 2147483648 vượt giới hạn native 32768"},
    };
    for (const Case& c : cases) {
        const auto rank = tile_rank(c.value);
        if (c.rank >= 0) {
            ASSERT_TRUE(rank.ok()) << c.value;
            EXPECT_EQ(rank.value(), c.rank) << c.value;
        } else {
            ASSERT_FALSE(rank.ok()) << c.value;
            EXPECT_EQ(rank.error(), c.error);
        }
    }
}

TEST(BoardFromTiles, FirstValueIsTopLeftAndRoundTrips) {
    TileList tiles{};
    tiles[0] = 2;
    tiles[1] = 4;
    tiles[15] = 32768;
    const auto board = board_from_tiles(tiles);
    ASSERT_TRUE(board.ok());
    // Cell 0 is the lowest hex digit: rank 1 gives 0x1, rank 2 in cell 1 gives 0x20, rank 15 in
    // cell 15 fills the top digit.
    EXPECT_EQ(board.value(), 0xF000000000000021ULL);
    EXPECT_EQ(board_to_tiles(board.value()), tiles);
}

TEST(BoardFromTiles, TileOneBecomesEmptyAndFirstBadCellWins) {
    TileList ones{};
    ones[7] = 1;
    EXPECT_EQ(board_from_tiles(ones).value(), 0u);
    EXPECT_EQ(board_to_tiles(0), TileList{});

    TileList bad{};
    bad[2] = 3;
    bad[5] = 65536;
    EXPECT_EQ(board_from_tiles(bad).error(), "tile không hợp lệ: 3");
    bad[2] = 0;
    EXPECT_EQ(board_from_tiles(bad).error(), "tile 65536 vượt giới hạn native 32768");
}

}  // namespace
}  // namespace tessmarin
