/*
 * Checks the packed 64-bit board, four bits a cell, through transpose, spread_row, the counting
 * queries and the fixed order of directions. Expected boards are built cell by cell with
 * with_cell, so they do not depend on the bit tricks under test.
 */
#include "board/board.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tessmarin {
namespace {

Board with_cell(Board b, unsigned row, unsigned column, Rank rank) {
    // Ranks are OR-ed in, so the cell must still be empty. Row 0, column 3 lands at bit 12.
    return b | (Board{rank} << (4 * (4 * row + column)));
}

TEST(Transpose, MovesTopRightToBottomLeftAndIsAnInvolution) {
    const Board top_right = with_cell(0, 0, 3, 5);
    EXPECT_EQ(transpose(top_right), with_cell(0, 3, 0, 5));
    // A fixed seed makes a failure come back on the same board in each run.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1000; ++i) {
        const Board b = rng();
        EXPECT_EQ(transpose(transpose(b)), b);
        const Board t = transpose(b);
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c)
                ASSERT_EQ(cell_rank(t, 4 * c + r), cell_rank(b, 4 * r + c));
    }
}

TEST(SpreadRow, PutsEveryRowBackAsColumnZero) {
    for (std::uint32_t value = 0; value < 65536; ++value) {
        const auto row = static_cast<Row>(value);
        Board expected = 0;
        // Cell i of the row becomes row i of column 0, so rank i moves from bit 4i to bit 16i.
        for (unsigned i = 0; i < 4; ++i) expected = with_cell(expected, i, 0, cell_rank(row, i));
        ASSERT_EQ(spread_row(row), expected) << std::hex << value;
    }
}

TEST(BoardQueries, CountEmptyMaxRankAndDistinctRanks) {
    struct Case {
        Board board;
        unsigned empty;
        Rank max;
        unsigned distinct;
    };
    const Board two_two_four = with_cell(with_cell(with_cell(0, 0, 0, 1), 2, 1, 1), 3, 3, 2);
    const Case cases[] = {
        {with_cell(0, 1, 2, 3), 15, 3, 1},
        {two_two_four, 13, 2, 2},
        {0x123456789ABCDEFFULL, 0, 15, 15},
        {0x1111111111111111ULL, 0, 1, 1},
        {0, 0, 0, 0},  // counted in four bits: 16 empty cells read as 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_empty(c.board), c.empty) << std::hex << c.board;
        EXPECT_EQ(max_rank(c.board), c.max) << std::hex << c.board;
        EXPECT_EQ(distinct_ranks(c.board), c.distinct) << std::hex << c.board;
    }
}

// Replies list scores in this order, and ties go to the earlier direction.
TEST(Direction, FixedOrderIndicesAndNames) {
    // One joined string checks the order, the indices and the names together.
    std::string listed;
    for (const Direction dir : DIRECTIONS) {
        listed += std::to_string(index_of(dir)) + ":" + std::string(direction_name(dir)) + " ";
    }
    EXPECT_EQ(listed, "0:UP 1:DOWN 2:LEFT 3:RIGHT ");
    EXPECT_EQ(direction_name_or_none(std::nullopt), "NONE");
    EXPECT_EQ(direction_name_or_none(Direction::Left), "LEFT");
}

}  // namespace
}  // namespace tessmarin
