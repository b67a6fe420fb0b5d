/*
 * Pins the score of single rows and of whole boards under the default evaluation. Row scores are
 * compared as bits, both from the shared table and from direct calculation, so a change in float
 * rounding shows up as a failure.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "board/moves.h"
#include "support/tables.h"

namespace tessmarin {
namespace {

using testing::tables;

// Cell 0 goes in the low digit. Ranks are not masked, so one above 15 would spill into the next
// cell.
Row row_of_ranks(unsigned c0, unsigned c1, unsigned c2, unsigned c3) {
    return static_cast<Row>(c0 | c1 << 4 | c2 << 8 | c3 << 12);
}

TEST(RowScore, MatchesTheRuleBitForBit) {
    struct Case {
        Row row;
        float score;
    };
    // Ranks 1, 0, 1, 0 give 200000 + 2 * 270 for empties + 2 * 700 for merges - 47 - 2 * 11 =
    // 201871.
    const Case cases[] = {
        {row_of_ranks(0, 0, 0, 0), 201080.0f},  {row_of_ranks(1, 0, 0, 0), 200799.0f},
        {row_of_ranks(1, 1, 1, 1), 202756.0f},  {row_of_ranks(4, 4, 0, 0), 199124.0f},
        {row_of_ranks(1, 0, 1, 0), 201871.0f},  {row_of_ranks(0, 1, 0, 1), 201871.0f},
        {row_of_ranks(4, 1, 1, 4), 186577.0f},  {row_of_ranks(9, 4, 1, 0), 174794.0f},
        {row_of_ranks(1, 4, 9, 0), -133526.0f}, {row_of_ranks(4, 9, 4, 9), -147265.0f},
        {row_of_ranks(9, 9, 9, 9), 106572.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(tables().row_score[c.row]),
                  std::bit_cast<std::uint32_t>(c.score))
            << std::hex << c.row << " gives " << tables().row_score[c.row];
        EXPECT_EQ(row_heuristic(c.row), tables().row_score[c.row]);
    }
}

TEST(EvaluateBoard, EmptyBoardAndTransposeSymmetry) {
    // Four rows and four columns, 201080 for each empty line.
    EXPECT_EQ(evaluate_board(tables(), 0), 1608640.0f);
    std::mt19937_64 rng(11);
    for (int i = 0; i < 10000; ++i) {
        const Board b = rng();
        const float score = evaluate_board(tables(), b);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(score),
                  std::bit_cast<std::uint32_t>(evaluate_board(tables(), transpose(b))));
    }
}

}  // namespace
}  // namespace tessmarin
