#include "board/evaluation.h"

#include <gtest/gtest.h>

#include "board/tables.h"
#include "support/tables.h"

namespace tessmarin {
namespace {

Row row_of_ranks(unsigned c0, unsigned c1, unsigned c2, unsigned c3) {
    return static_cast<Row>(c0 | c1 << 4 | c2 << 8 | c3 << 12);
}

// The default constants are the table's; a file of other constants scores
// lines as its constants say, worked out here by hand on small ranks.
TEST(Evaluation, ConstantsScoreLinesAsTheySay) {
    EXPECT_EQ(format_evaluation(Evaluation{}),
              "base 200000\nempty 270\nmerges 700\nmonotonicity -47\nmonotonicity_power 4\n"
              "size -11\nsize_exponent 3.5\ntrapped 0\n");
    // 97 is one more than a multiple of 16, so the low cell's rank changes at every step and the
    // sample does not stick to one column of values.
    for (std::uint32_t row = 0; row < ROW_COUNT; row += 97) {
        EXPECT_EQ(row_heuristic(static_cast<Row>(row), Evaluation{}),
                  testing::tables().row_score[row]);
    }
    // Both powers are 1 here, which keeps the penalties linear and the sums below easy to do by
    // hand. The text also holds a comment and a blank line, which the parser must skip.
    const auto parsed = parse_evaluation(
        "# a hand-made evaluation\nbase 10\nempty 1\n\nmerges 100\nmonotonicity -2\n"
        "monotonicity_power 1\nsize 0.5\nsize_exponent 1\ntrapped -1000\n",
        "hand.txt");
    ASSERT_TRUE(parsed) << parsed.error();
    const Evaluation& hand = parsed.value();
    // 2, 0, 2, 0: 10 + 2 empty + 100 * 2 merged + min(D 2, I 1) * -2 + (1 + 1) * 0.5;
    // an empty cell is no trapped tile.
    EXPECT_EQ(row_heuristic(row_of_ranks(1, 0, 1, 0), hand), 10.0f + 2 + 200 - 2 + 1);
    // 8, 2, 4, 16: falls 2, rises 1 + 2; 2 is trapped a rank below 8 and 4.
    EXPECT_EQ(row_heuristic(row_of_ranks(3, 1, 2, 4), hand),
              10.0f + 0 + 0 - 2 * 2 + 0.5f * 10 - 1000 * 1);
    EXPECT_EQ(evaluation_digest("base 10\n"), evaluation_digest("base 10\n"));
    // A change of one digit in the text must change the digest.
    EXPECT_NE(evaluation_digest("base 10\n"), evaluation_digest("base 11\n"));
    EXPECT_EQ(evaluation_digest("").size(), 8u);
}

TEST(Evaluation, ABadFileNamesItsLineAndKey) {
    const std::pair<std::string, std::string> cases[] = {
        {"base 1\nfoo 3\n", "e.txt:2: unknown key 'foo'"},
        {"\n\nbase\n", "e.txt:3: expected KEY VALUE, found 'base'"},
        {"size_exponent 9\n", "e.txt:1: size_exponent must be a number from 0 to 6, found '9'"},
        {"empty nan\n", "e.txt:1: empty must be a number from -1000000 to 1000000, found 'nan'"},
        {"merges 1e40\n",
         "e.txt:1: merges must be a number from -1000000 to 1000000, found '1e40'"},
        {"monotonicity x\n",
         "e.txt:1: monotonicity must be a number from -10000 to 10000, found 'x'"},
        // A key given twice would silently take the last value.
        {"empty 300\n# again\nbase 1\n empty 300\n",
         "e.txt:4: key 'empty' given twice (first on line 1)"},
    };
    for (const auto& [text, message] : cases) {
        const auto parsed = parse_evaluation(text, "e.txt");
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), message);
    }
}

}  // namespace
}  // namespace tessmarin
