/*
 * Checks the human-readable text of a benchmark: the header with its labels, the progress line,
 * the line after a game and the closing result block, each compared character by character. Totals
 * are built with add_game from hand-made GameStats, so the averages can be worked out on paper.
 * The last test sends text through TextReport to a descriptor and a report file together, then
 * makes the file fail.
 */
#include "benchmark/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace tessmarin {
namespace {

BenchmarkConfig config_with(std::uint64_t games, std::optional<std::uint64_t> budget_ms = {},
                            bool fast_auto = false) {
    BenchmarkConfig config;
    config.games = games;
    config.budget_ms = budget_ms;
    config.fast_auto = fast_auto;
    return config;
}

TEST(Header, BudgetLabels) {
    EXPECT_EQ(header_text(config_with(3)),
              "Tessmarin2048 Phase 1 Benchmark\n"
              "Games: 3 | Spawn: 2 only (100%) | Budget: AUTO FULL\n");
    EXPECT_EQ(budget_label(config_with(3, {}, true)), "AUTO FAST (10-60 ms)");
    EXPECT_EQ(budget_label(config_with(3, 50)), "50 ms");
    EXPECT_EQ(budget_label(config_with(3, 5, true)), "5 ms");  // a fixed budget wins
    EXPECT_EQ(budget_label(config_with(0, UINT64_MAX)), "18446744073709551615 ms");
}

TEST(Header, ThreadsLineOnlyWithTwoOrMore) {
    BenchmarkConfig config = config_with(3);
    const std::string two_lines =
        "Tessmarin2048 Phase 1 Benchmark\nGames: 3 | Spawn: 2 only (100%) | Budget: AUTO FULL\n";
    // An unset thread count and a count of 1 must both leave the header at two lines.
    for (const std::optional<unsigned> threads : {std::optional<unsigned>(), std::optional(1u)}) {
        config.threads = threads;
        EXPECT_EQ(header_text(config), two_lines);
    }
    config.threads = 2;
    EXPECT_EQ(header_text(config), two_lines + "Threads: 2\n");
}

TEST(Header, WorkBudgetLineOnlyWithNodesOrDepth) {
    // The 50 ms stays in the Budget label even when nodes or depth add the line that says there is
    // no time limit.
    BenchmarkConfig config = config_with(3, 50);
    config.threads = 2;
    const std::string three_lines =
        "Tessmarin2048 Phase 1 Benchmark\nGames: 3 | Spawn: 2 only (100%) | Budget: 50 ms\n"
        "Threads: 2\n";
    EXPECT_EQ(header_text(config), three_lines);
    config.nodes = 2000000;
    EXPECT_EQ(header_text(config),
              three_lines + "Work budget: 2000000 nodes a move, no time limit\n");
    config.depth = 6;
    EXPECT_EQ(header_text(config),
              three_lines + "Work budget: 2000000 nodes, depth 6 a move, no time limit\n");
    // Leaves depth as the only limit, the third wording of the line after nodes alone and both
    // together.
    config.nodes.reset();
    EXPECT_EQ(header_text(config), three_lines + "Work budget: depth 6 a move, no time limit\n");
}

TEST(Header, SpawnRuleOfP2) {
    BenchmarkConfig config = config_with(8, {}, true);
    // Percentages drop a needless decimal: 0.9f prints as 90%, 0.999f as 99.9%. An unset p2 reads
    // the same as 1.
    const std::pair<std::optional<float>, std::string> cases[] = {
        {std::nullopt, "2 only (100%)"}, {1.0f, "2 only (100%)"}, {0.9f, "2 90% / 4 10%"},
        {0.5f, "2 50% / 4 50%"},         {0.0f, "2 0% / 4 100%"}, {0.999f, "2 99.9% / 4 0.1%"},
    };
    for (const auto& [p2, label] : cases) {
        config.p2 = p2;
        EXPECT_EQ(spawn_label(config), label);
    }
    config.p2 = 0.9f;
    EXPECT_EQ(header_text(config),
              "Tessmarin2048 Phase 1 Benchmark\n"
              "Games: 8 | Spawn: 2 90% / 4 10% | Budget: AUTO FAST (10-60 ms)\n");
}

TEST(ProgressLine, WidthsAndRounding) {
    struct Case {
        std::uint64_t game, games, moves;
        Rank max;
        std::uint64_t depth_sum;
        // Wider than 64 bits because the last case sums to 2^80 microseconds.
        u128 elapsed_us;
        std::string line;
    };
    // In the first case 512 / 100 moves gives depth 5.12, 1234567 us / 100 gives 12.3 ms, and rank
    // 7 is tile 128.
    const Case cases[] = {
        {1, 20, 100, 7, 512, 1'234'567,
         "  Ván 1/20 | move   100 | max   128 | depth 5.12 | 12.3 ms/nước\n"},
        // 0.125 and 0.25 are exact in binary: ties go to the even digit.
        {3, 3, 800, 11, 100, 200'000,
         "  Ván 3/3 | move   800 | max  2048 | depth 0.12 | 0.2 ms/nước\n"},
        {2, 5, 50000, 15, 350000, 0,
         "  Ván 2/5 | move 50000 | max 32768 | depth 7.00 | 0.0 ms/nước\n"},
        {1, 1, 123456, 15, 123456, u128{1} << 80,
         "  Ván 1/1 | move 123456 | max 32768 | depth 1.00 | 9792361809994080.0 ms/nước\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress_line(c.game, c.games, c.moves, c.max, c.depth_sum, c.elapsed_us),
                  c.line);
    }
}

TEST(GameLine, WidthsRatiosAndGuardedDivision) {
    BenchmarkTotals totals;
    // The values are moves, depth sum, microseconds and highest rank: 6170 / 1234 = 5.00 and
    // 30850000 / 1234 = 25000 us = 25.0 ms.
    GameStats game{1234, 6170, 30'850'000, 12};
    add_game(totals, game);
    EXPECT_EQ(game_line(1, 10, game, totals),
              "Ván 1/10 | Max  4096 | Moves  1234 | Depth TB 5.00 | Solve 25.0 ms/nước | 4096+ 1/1 "
              "(100.0%)\n");

    const GameStats top{7, 21, 7'000, 15};
    add_game(totals, top);
    // The five counts stand for 2048 to 32768 and are cumulative: the 4096 game adds to the first
    // two, the 32768 game to all five.
    EXPECT_EQ(totals.reached, (std::array<std::uint64_t, 5>{2, 2, 1, 1, 1}));
    // A game without moves still counts as a game, and its averages must print as zero although
    // there is nothing to divide by.
    const GameStats empty{};
    add_game(totals, empty);
    EXPECT_EQ(game_line(3, 3, empty, totals),
              "Ván 3/3 | Max     0 | Moves     0 | Depth TB 0.00 | Solve 0.0 ms/nước | 4096+ 2/3 "
              "(66.7%)\n");
    // The share is taken over the game number passed in, not over the games in totals: three were
    // added, yet game 2 shows 2/2.
    EXPECT_EQ(game_line(2, 3, top, totals),
              "Ván 2/3 | Max 32768 | Moves     7 | Depth TB 3.00 | Solve 1.0 ms/nước | 4096+ 2/2 "
              "(100.0%)\n");
    // The Vietnamese letters are precomposed: á is C3 A1, ư C6 B0, ớ E1 BB 9B.
    EXPECT_EQ(game_line(1, 1, empty, totals).substr(0, 4), "V\xC3\xA1n");
    EXPECT_NE(game_line(1, 1, empty, totals)
                  .find("n\xC6\xB0\xE1\xBB\x9B"
                        "c"),
              std::string::npos);
}

TEST(ResultBlock, NoGames) {
    // With no games each ratio and average prints as zero, and 0.04 seconds rounds down to 0.0s.
    // The heading is spelled in bytes to pin its precomposed letters.
    EXPECT_EQ(result_block_text(config_with(0), BenchmarkTotals{}, 0.04),
              "\nK\xE1\xBA\xBET QU\xE1\xBA\xA2\n"
              "2048+ : 0/0 = 0.0%\n"
              "4096+ : 0/0 = 0.0%\n"
              "8192+ : 0/0 = 0.0%\n"
              "16384+: 0/0 = 0.0%\n"
              "32768+: 0/0 = 0.0%\n"
              "Moves TB: 0.0\n"
              "Depth TB: 0.00\n"
              "Solve TB: 0.0 ms/nước\n"
              "Thời gian: 0.0s\n");
}

TEST(ResultBlock, ThirdsAndAveragesOverAllMoves) {
    BenchmarkTotals totals;
    add_game(totals, GameStats{1000, 5000, 20'000'000, 11});  // 2048
    add_game(totals, GameStats{3000, 21000, 30'000'000, 10});
    add_game(totals, GameStats{1, 0, 0, 2});
    // Averages run over the moves of all games together: 26000 / 4001 gives depth 6.50, where a
    // mean of the three game averages would give 4.00. Moves are per game, 4001 / 3 = 1333.7.
    EXPECT_EQ(result_block_text(config_with(3), totals, 123.456),
              "\nKẾT QUẢ\n"
              "2048+ : 1/3 = 33.3%\n"
              "4096+ : 0/3 = 0.0%\n"
              "8192+ : 0/3 = 0.0%\n"
              "16384+: 0/3 = 0.0%\n"
              "32768+: 0/3 = 0.0%\n"
              "Moves TB: 1333.7\n"
              "Depth TB: 6.50\n"
              "Solve TB: 12.5 ms/nước\n"
              "Thời gian: 123.5s\n");
    // Set by hand so that the share changes while the number of games stays at 3.
    totals.reached[0] = 2;
    EXPECT_NE(result_block_text(config_with(3), totals, 0).find("2048+ : 2/3 = 66.7%\n"),
              std::string::npos);
}

TEST(SecondsBetween, BorrowsNanoseconds) {
    // 2 seconds less 0.8: the nanosecond part alone is negative and has to be taken from the whole
    // seconds.
    EXPECT_DOUBLE_EQ(seconds_between({10, 900'000'000}, {12, 100'000'000}), 1.2);
    EXPECT_DOUBLE_EQ(seconds_between({5, 0}, {5, 0}), 0.0);
}

TEST(TextReport, CopiesEveryPieceAndStopsOnAFullFile) {
    testing::TempDir dir;
    const std::string out_path = dir.path() + "/stdout";
    // Belongs to the test, not to TextReport: two reports write to it in turn and it is closed at
    // the end.
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
        auto report = open_output_file(dir.path() + "/report");
        ASSERT_TRUE(report);
        TextReport out(BenchmarkConfig{}, fd, std::move(report.value()));
        ASSERT_TRUE(out.emit_text("one\n"));
        ASSERT_TRUE(out.emit_text(std::string(20000, 'x') + "\n"));  // more than a buffer
        ASSERT_TRUE(out.finish());
    }
    EXPECT_EQ(testing::read_file(out_path), "one\n" + std::string(20000, 'x') + "\n");
    EXPECT_EQ(testing::read_file(dir.path() + "/report"), testing::read_file(out_path));

    // /dev/full opens normally but fails each write with ENOSPC, so the error has to come from
    // writing, not from opening.
    auto full = open_output_file("/dev/full");
    ASSERT_TRUE(full);
    TextReport to_full(BenchmarkConfig{}, fd, std::move(full.value()));
    // Four bytes are enough to bring the error back from emit_text itself, so a piece must reach
    // the file before the call returns instead of waiting in a buffer for finish().
    const ModeStatus status = to_full.emit_text("two\n");
    ASSERT_FALSE(status);
    EXPECT_EQ(std::get<OsError>(status.error()).code, ENOSPC);
    close(fd);
}

}  // namespace
}  // namespace tessmarin
