#include "selftest/selftest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <vector>

#include "support/run_program.h"
#include "support/tables.h"

namespace tessmarin {
namespace {

using testing::run_program;

using testing::tables;

std::vector<Rank> cells_of(Row row) {
    std::vector<Rank> ranks;
    for (unsigned i = 0; i < 4; ++i) {
        const auto r = static_cast<Rank>((row >> (4 * i)) & 0xF);
        if (r != 0) ranks.push_back(r);
    }
    return ranks;
}

Row row_from(const std::vector<Rank>& ranks) {
    Row row = 0;
    for (std::size_t i = 0; i < ranks.size(); ++i) row |= static_cast<Row>(ranks[i] << (4 * i));
    return row;
}

// A wrong LEFT rule: equal tiles pair up starting from cell 3, so 2, 2, 2
// gives 2, 4 instead of 4, 2.
Row slide_pairing_from_far_end(Row row) {
    std::vector<Rank> ranks = cells_of(row);
    std::vector<Rank> reversed;
    for (std::size_t i = ranks.size(); i > 0; --i) {
        if (i >= 2 && ranks[i - 1] == ranks[i - 2]) {
            reversed.push_back(static_cast<Rank>(std::min(ranks[i - 1] + 1, int{MAX_RANK})));
            --i;
        } else {
            reversed.push_back(ranks[i - 1]);
        }
    }
    return row_from(std::vector<Rank>(reversed.rbegin(), reversed.rend()));
}

// A wrong LEFT rule: a merged tile merges again, so 2, 2, 2, 2 gives one 8.
Row slide_merging_repeatedly(Row row) {
    std::vector<Rank> stack;
    for (Rank r : cells_of(row)) {
        stack.push_back(r);
        while (stack.size() >= 2 && stack.back() == stack[stack.size() - 2]) {
            stack.pop_back();
            stack.back() = static_cast<Rank>(std::min(stack.back() + 1, int{MAX_RANK}));
        }
    }
    return row_from(stack);
}

// A copy of the real tables whose LEFT table follows `rule`.
std::unique_ptr<EngineTables> with_left_rule(Row (*rule)(Row)) {
    auto copy = std::make_unique<EngineTables>(tables());
    for (std::size_t row = 0; row < ROW_COUNT; ++row) {
        const auto r = static_cast<Row>(row);
        copy->row_moves[row] = (copy->row_moves[row] & 0xFFFF0000) | static_cast<Row>(r ^ rule(r));
    }
    return copy;
}

TEST(Selftest, BrokenMergesFailWithTheTopRow) {
    const auto far_end = with_left_rule(slide_pairing_from_far_end);
    const auto repeated = with_left_rule(slide_merging_repeatedly);
    // Sanity of the broken rules themselves.
    ASSERT_EQ(slide_pairing_from_far_end(0x0111), 0x0021);
    ASSERT_EQ(slide_merging_repeatedly(0x1111), 0x0003);

    const auto check2 = run_selftest_checks(*far_end);
    ASSERT_FALSE(check2);
    EXPECT_EQ(check2.error(), "merge 222 sai: [2, 4, 0, 0]");  // check 1 passed

    const auto check1 = run_selftest_checks(*repeated);
    ASSERT_FALSE(check1);
    EXPECT_EQ(check1.error(), "merge 2222 sai: [8, 0, 0, 0]");
}

TEST(Selftest, SearchWithoutAMoveFails) {
    // No row can move right and no column down: the late-game position, whose
    // only legal moves are DOWN and RIGHT, is left with none.
    auto stuck = std::make_unique<EngineTables>(tables());
    for (std::uint32_t& moves : stuck->row_moves) moves = left_change(moves);
    const auto result = run_selftest_checks(*stuck);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "solver dung sai khi board co 4096");

    // A failure writes nothing; the front end reports it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const ModeStatus status = run_selftest(*stuck, fds[1]);
    close(fds[1]);
    char byte;
    EXPECT_EQ(read(fds[0], &byte, 1), 0);
    close(fds[0]);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), ModeError(MessageError{"solver dung sai khi board co 4096"}));
}

TEST(Selftest, PassLineFormat) {
    SearchResult result;
    result.best_move = Direction::Right;
    result.depth = 4;
    result.nodes = 98765;
    result.elapsed_us = 25049;
    EXPECT_EQ(format_pass_line(result),
              "SELFTEST PASS | move=RIGHT | depth=4 | nodes=98765 | 25.0 ms\n");
    result.elapsed_us = 1250;  // exactly 1.25: the tie goes to the even digit
    EXPECT_EQ(format_pass_line(result),
              "SELFTEST PASS | move=RIGHT | depth=4 | nodes=98765 | 1.2 ms\n");
    result.elapsed_us = 1350;  // 1.35 is a little above its double: rounds up
    result.best_move = Direction::Down;
    EXPECT_EQ(format_pass_line(result),
              "SELFTEST PASS | move=DOWN | depth=4 | nodes=98765 | 1.4 ms\n");
}

TEST(Selftest, PassesAsAProgram) {
    const auto run = run_program({"--selftest"});
    static const std::regex pass(
        R"(SELFTEST PASS \| move=(DOWN|RIGHT) \| depth=(1|[3-9]|10) \| nodes=(0|[1-9][0-9]*) \| (0|[1-9][0-9]*)\.[0-9] ms\n)");
    EXPECT_TRUE(std::regex_match(run.out, pass)) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(Selftest, UnwritablePassLineIsASystemFailure) {
    testing::ProgramOptions options;
    options.stdout_path = "/dev/full";
    const auto run = run_program({"--selftest", "--serve"}, options);
    EXPECT_EQ(run.err,
              "Error: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace tessmarin
