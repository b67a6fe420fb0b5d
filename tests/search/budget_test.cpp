/*
 * Tables of positions pin down how the depth cap and the two automatic time budgets follow from a
 * board's empty cells, its highest rank and, for the cap alone, its count of distinct tiles.
 */
#include "search/control/budget.h"

#include <gtest/gtest.h>

namespace tessmarin {
namespace {

TEST(Budget, DepthCapFollowsTilesAndSpace) {
    struct Case {
        unsigned distinct, empty;
        Rank max_rank;
        unsigned cap;
    };
    const Case cases[] = {
        {5, 10, 9, 3},   {7, 6, 10, 5}, {8, 4, 10, 7}, {9, 2, 11, 9},
        {11, 4, 12, 10}, {1, 14, 1, 3}, {0, 15, 1, 3}, {4, 2, 5, 5},
    };
    for (const Case& c : cases) {
        // The arguments run empty, rank, distinct, while each row starts with distinct.
        EXPECT_EQ(depth_cap(c.empty, c.max_rank, c.distinct), c.cap)
            << c.distinct << " " << c.empty << " " << int{c.max_rank};
    }
}

// Both budget tables follow one tier of the position.
TEST(Budget, AutomaticBudgetsFollowTilesAndSpace) {
    struct Case {
        unsigned empty;
        Rank max_rank;
        std::uint64_t ms, fast_ms;
    };
    // Few empty cells or a high rank is enough alone for a high tier: 2 empty with rank 3 and 12
    // empty with rank 12 both give 650 and 60.
    const Case cases[] = {
        {2, 3, 650, 60},  {8, 12, 650, 60}, {3, 5, 450, 40},   {10, 11, 450, 40}, {4, 5, 300, 25},
        {9, 10, 300, 25}, {6, 5, 180, 15},  {8, 8, 180, 15},   {8, 7, 100, 10},   {14, 1, 100, 10},
        {6, 9, 180, 15},  {4, 6, 300, 25},  {12, 12, 650, 60}, {9, 11, 450, 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automatic_budget_ms(c.empty, c.max_rank), c.ms)
            << c.empty << " " << int{c.max_rank};
        EXPECT_EQ(fast_automatic_budget_ms(c.empty, c.max_rank), c.fast_ms)
            << c.empty << " " << int{c.max_rank};
    }
}

}  // namespace
}  // namespace tessmarin
