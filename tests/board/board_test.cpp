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

// The built score counts (r - 1) * 2^r for a tile of rank r: a 2 nothing, a 4
// four (two 2s merged), an 8 sixteen (two 4s and their own merge), and so on;
// so a merge of two 2^r into 2^(r+1) adds exactly the 2^(r+1) it scores.
TEST(BoardQueries, BuiltScoreIsWhatTheTilesScoredBeingMade) {
    EXPECT_EQ(built_score(0), 0u);
    EXPECT_EQ(built_score(0x1111111111111111ULL), 0u);
    EXPECT_EQ(built_score(with_cell(with_cell(0, 0, 0, 2), 1, 1, 3)), 4u + 16u);
    EXPECT_EQ(built_score(with_cell(0, 3, 3, 15)), 14u * 32768u);
    for (Rank r = 1; r < MAX_RANK; ++r) {
        const Board pair = with_cell(with_cell(0, 0, 0, r), 0, 1, r);
        const Board merged = with_cell(0, 0, 0, static_cast<Rank>(r + 1));
        EXPECT_EQ(built_score(merged) - built_score(pair), std::uint64_t{2} << r) << int{r};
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
