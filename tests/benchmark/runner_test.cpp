/*
 * Checks the budget chosen for a move, the play of a single game and the run of a whole benchmark
 * with its report. Games take their search as a function, so most tests pass in FirstLegalMove,
 * whose fixed depth and time make the totals and the printed text predictable. It also records the
 * boards it is asked about, which lets a test replay the game from the same seed and compare board
 * by board. Text goes to a descriptor, either a temporary file that is read back afterwards or a
 * device that refuses writes.
 */
#include "benchmark/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <vector>

#include "benchmark/report.h"
#include "board/codec.h"
#include "board/moves.h"
#include "board/tile_generator.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace tessmarin {
namespace {

using testing::tables;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Board with `empty` empty cells, the rest 2s, and one tile of rank `top`.
Board board_with(unsigned empty, Rank top) {
    // Cells are four bits wide with cell 0 lowest. The loop fills cells upward with 2s, and the
    // return line swaps the one in cell 0 for `top`, so `empty` may be at most 15 and `top` must
    // not be 0. For example, board_with(2, 3) holds an 8, thirteen 2s and two empty cells.
    Board board = 0;
    for (unsigned cell = 0; cell < 16 - empty; ++cell) board |= Board{1} << (4 * cell);
    return (board & ~Board{0xF}) | top;
}

// Settings are added to one config without clearing the earlier ones, so each new value has to
// beat what is already set: no budget, then 60, then 5.
TEST(MoveBudget, FixedWinsOverFastWhichWinsOverAutomatic) {
    const Board crowded = board_with(2, 3);
    BenchmarkConfig config;
    EXPECT_EQ(move_budget(config, crowded), std::nullopt);
    config.fast_auto = true;
    EXPECT_EQ(move_budget(config, crowded), 60u);
    config.budget_ms = 5;
    EXPECT_EQ(move_budget(config, crowded), 5u);
}

// A cheap stand-in for the search: the first legal direction, a fixed depth
// and time, and a record of every board and budget it was asked about.
struct FirstLegalMove {
    std::vector<Board> boards;
    std::vector<std::optional<std::uint64_t>> budgets;

    // The returned function holds a pointer to this object, so the object must stay alive and in
    // place while a game runs. Records pile up over calls, and boards[i] always belongs to
    // budgets[i].
    MoveSearch search() {
        return [this](const EngineTables& t, Board board, std::optional<std::uint64_t> budget) {
            boards.push_back(board);
            budgets.push_back(budget);
            SearchResult result;
            for (Direction dir : DIRECTIONS) {
                // A delta of 0 means the move leaves the board unchanged, which makes it illegal.
                // If that holds for all four directions, best_move keeps its default and the game
                // ends.
                if (move_delta(t, board, dir) != 0) {
                    result.best_move = dir;
                    break;
                }
            }
            // Depth and time are filled in even when no move was found, so a runner that counted
            // the last, moveless search would show up in the sums.
            result.depth = 4;
            result.elapsed_us = 2500;
            return result;
        };
    }
};

// A file that stands in for standard output.
struct CapturedFd {
    // Members are initialised in the order they are declared: `path` needs `dir`, and `fd` needs
    // `path`. The destructor body closes the descriptor before `dir` is destroyed.
    testing::TempDir dir;
    std::string path = dir.path() + "/stdout";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ~CapturedFd() { close(fd); }
    std::string text() const { return testing::read_file(path); }
};

constexpr std::uint64_t LONG_GAME_SEED = 16;  // the stand-in plays game 2 for 284 moves

// Every board is the previous one moved and given a new tile from the game's
// generator under the game's spawn rule.
void expect_boards_follow_the_generator(const std::vector<Board>& boards, std::uint64_t seed,
                                        std::uint64_t game, SpawnModel rule) {
    // The same seed and game number give the same draws. They must also be used in the same order,
    // first the start board and then one spawn per move, or every later board differs.
    XorShift64 rng(seed, game);
    ASSERT_EQ(boards.front(), initial_board(rng, rule));
    for (std::size_t i = 0; i + 1 < boards.size(); ++i) {
        Board expected = boards[i];
        // Must pick the move exactly as FirstLegalMove does, first legal direction in DIRECTIONS
        // order, or the replay leaves the recorded game.
        for (Direction dir : DIRECTIONS) {
            if (move_delta(tables(), boards[i], dir) != 0) {
                expected = apply_move(tables(), boards[i], dir);
                break;
            }
        }
        ASSERT_EQ(boards[i + 1], spawn_tile(expected, rng, rule)) << "move " << i + 1;
    }
}

// Plays game `game` of `config` with its text going to `fd`.
Expected<GameStats, ModeError> play_text_game(const BenchmarkConfig& config, std::uint64_t game,
                                              int fd, const MoveSearch& search) {
    TextReport text(config, fd, std::nullopt);
    BenchmarkSink* const sinks[] = {&text};
    return play_game(tables(), config, game, sinks, search);
}

TEST(PlayGame, FollowsTheGeneratorAndCountsEveryPlayedMove) {
    CapturedFd stdout_file;
    BenchmarkConfig config;
    config.games = 4;
    config.seed = LONG_GAME_SEED;
    config.fast_auto = true;
    FirstLegalMove stand_in;
    const auto stats = play_text_game(config, 2, stdout_file.fd, stand_in.search());
    ASSERT_TRUE(stats);

    const auto& boards = stand_in.boards;
    expect_boards_follow_the_generator(boards, LONG_GAME_SEED, 2, SpawnModel{});
    // Stops one short of the end, because the last board was searched but had no move to play.
    for (std::size_t i = 0; i + 1 < boards.size(); ++i) {
        EXPECT_EQ(stand_in.budgets[i],
                  fast_automatic_budget_ms(count_empty(boards[i]), max_rank(boards[i])));
    }

    // The last search found no move and adds nothing.
    const std::uint64_t moves = boards.size() - 1;
    ASSERT_GE(moves, 200u) << "pick a seed whose game reaches two progress lines";
    EXPECT_EQ(stats.value().moves, moves);
    // With 284 moves the sum is 4 * 284 = 1136; counting the last search as well would give 1140.
    EXPECT_EQ(stats.value().depth_sum, 4 * moves);
    EXPECT_EQ(stats.value().elapsed_us_sum, u128{2500} * moves);
    EXPECT_EQ(stats.value().final_max_rank, max_rank(boards.back()));

    // A progress line after every 100th move, for the board after the spawn.
    const auto lines = split_lines(stdout_file.text());
    ASSERT_EQ(lines.size(), moves / 100);
    char expected[128];
    // boards[0] is the start board, so boards[200] is the one after move 200. The constant 2500 us
    // per search prints as 2.5 ms, and lines[1] is the second progress line.
    std::snprintf(expected, sizeof expected,
                  "  Ván 2/4 | move   200 | max %5u | depth 4.00 | 2.5 ms/nước",
                  tile_value(max_rank(boards[200])));
    EXPECT_EQ(lines[1], expected);
}

TEST(PlayGame, SpawnsFoursUnderTheRuleOfP2) {
    CapturedFd stdout_file;
    BenchmarkConfig config;
    config.seed = LONG_GAME_SEED;
    config.p2 = 0.9f;
    FirstLegalMove stand_in;
    ASSERT_TRUE(play_text_game(config, 2, stdout_file.fd, stand_in.search()));
    // The replay uses the 0.9 rule for the start board too, so a game that applied p2 only to
    // later spawns would fail at the first comparison.
    expect_boards_follow_the_generator(stand_in.boards, LONG_GAME_SEED, 2,
                                       SpawnModel::with_p2(0.9f));
}

TEST(PlayGame, AnIllegalMoveEndsTheGame) {
    CapturedFd stdout_file;
    BenchmarkConfig config;
    config.seed = 0;
    int calls = 0;
    // Answers Left even when Left changes nothing, so the game can end only if the runner itself
    // checks the move.
    const MoveSearch always_left = [&calls](const EngineTables&, Board,
                                            std::optional<std::uint64_t>) {
        ++calls;
        SearchResult result;
        result.best_move = Direction::Left;
        result.depth = 3;
        return result;
    };
    const auto stats = play_text_game(config, 1, stdout_file.fd, always_left);
    ASSERT_TRUE(stats);
    // The last call returned the Left that could not be played. It is in `calls` but must add
    // neither a move nor its depth of 3.
    EXPECT_EQ(stats.value().moves, static_cast<std::uint64_t>(calls - 1));
    EXPECT_EQ(stats.value().depth_sum, 3 * stats.value().moves);
}

TEST(PlayGame, AFailedProgressLineStopsTheGameAtOnce) {
    // /dev/full opens normally and fails each write with ENOSPC, so the game runs until its first
    // progress line.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    BenchmarkConfig config;
    config.seed = LONG_GAME_SEED;
    FirstLegalMove stand_in;
    const auto stats = play_text_game(config, 2, full, stand_in.search());
    // Closed before the checks, since a failing ASSERT returns from the test at once.
    close(full);
    ASSERT_FALSE(stats);
    EXPECT_EQ(std::get<OsError>(stats.error()).code, ENOSPC);
    // This seed plays 284 moves when nothing fails, so stopping at 100 searches comes from the
    // write error and not from the end of the game.
    EXPECT_EQ(stand_in.boards.size(), 100u);            // no move after the 100th
    EXPECT_EQ(stand_in.budgets.front(), std::nullopt);  // automatic mode
}

TEST(RunBenchmark, StdoutAndReportFileCarryTheSameText) {
    CapturedFd stdout_file;
    BenchmarkConfig config;
    config.games = 3;
    config.seed = LONG_GAME_SEED;
    config.budget_ms = 7;
    // Nothing here creates a/b, so the run has to make the missing directories itself.
    config.output = stdout_file.dir.path() + "/a/b/report.txt";
    FirstLegalMove stand_in;
    ASSERT_TRUE(run_benchmark_to(config, tables(), stdout_file.fd, stand_in.search()));

    const std::string text = stdout_file.text();
    EXPECT_EQ(testing::read_file(*config.output), text);
    for (const auto& budget : stand_in.budgets) EXPECT_EQ(budget, 7u);

    const auto lines = split_lines(text);
    ASSERT_GE(lines.size(), 2u + 3u + 10u);
    EXPECT_EQ(lines[0], "Tessmarin2048 Phase 1 Benchmark");
    EXPECT_EQ(lines[1], "Games: 3 | Spawn: 2 only (100%) | Budget: 7 ms");
    // The \1 repeats the captured game number: the 4096+ share is taken over the games finished so
    // far (0/1, 0/2, 0/3), not over all three.
    const std::regex game_line(
        "Ván ([123])/3 \\| Max +\\d+ \\| Moves +(\\d+) \\| Depth TB 4\\.00 \\| Solve 2\\.5 "
        "ms/nước \\| 4096\\+ 0/\\1 \\(0\\.0%\\)");
    const std::regex progress_line(
        "  Ván [123]/3 \\| move +\\d+00 \\| max +\\d+ \\| depth "
        "4\\.00 \\| 2\\.5 ms/nước");
    // Walks the lines between the two header lines and the first blank one. Each must be a game
    // line, numbered 1, 2, 3 in turn, or a progress line at a multiple of 100.
    std::uint64_t games = 0, moves = 0;
    std::size_t i = 2;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, game_line)) {
            EXPECT_EQ(m[1], std::to_string(++games));
            moves += std::stoull(m[2]);
        } else {
            EXPECT_TRUE(std::regex_match(lines[i], progress_line)) << lines[i];
        }
    }
    EXPECT_EQ(games, 3u);
    EXPECT_EQ(moves + 3, stand_in.boards.size());  // one search per game found no move
    // Starts at the blank line, so the averages are looked for in the closing block and cannot
    // match a line of a single game.
    const std::string block(text.begin() + static_cast<std::ptrdiff_t>(text.find("\n\n")),
                            text.end());
    char moves_line[64];
    std::snprintf(moves_line, sizeof moves_line, "Moves TB: %.1f\nDepth TB: 4.00\n",
                  static_cast<double>(moves) / 3.0);
    EXPECT_NE(block.find(moves_line), std::string::npos) << block;
    EXPECT_NE(block.find("Solve TB: 2.5 ms/nước\n"), std::string::npos);
}

TEST(RunBenchmark, RealSearchForAFewHundredMoves) {
    // The real search at 10 ms a move, cut short by ending each game after
    // 150 moves: the numbers come from the search, the text from the runner.
    CapturedFd stdout_file;
    BenchmarkConfig config;
    config.games = 1;
    config.seed = 3;
    config.budget_ms = 10;
    config.output = stdout_file.dir.path() + "/report.txt";
    int calls = 0;
    const MoveSearch first_150 = [&calls](const EngineTables& t, Board board,
                                          std::optional<std::uint64_t> budget) {
        // A default result holds no move, so the 151st call ends the game with 150 moves counted.
        if (++calls > 150) return SearchResult{};
        return find_best_move(t, board, budget);
    };
    ASSERT_TRUE(run_benchmark_to(config, tables(), stdout_file.fd, first_150));
    const std::string text = stdout_file.text();
    EXPECT_EQ(testing::read_file(*config.output), text);
    // The two lines must be adjacent: with 150 moves there is one progress line, at 100, and the
    // game line follows directly.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n  Ván 1/1 \\| move   100 \\| max +\\d+ \\| depth \\d\\.\\d\\d \\| "
                         "\\d+\\.\\d ms/nước\nVán 1/1 \\| Max +\\d+ \\| Moves   150 \\| ")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\nThời gian: \\d+\\.\\ds\n$"))) << text;
}

TEST(RunBenchmark, UnopenableReportFileWritesNothing) {
    CapturedFd stdout_file;
    // Uses a regular file as if it were a directory, which makes the path fail with ENOTDIR
    // whatever the user's permissions.
    const std::string below_file = stdout_file.path + "/x/report.txt";
    BenchmarkConfig config;
    config.games = 1;
    config.output = below_file;
    FirstLegalMove stand_in;
    const ModeStatus status = run_benchmark_to(config, tables(), stdout_file.fd, stand_in.search());
    ASSERT_FALSE(status);
    EXPECT_EQ(std::get<OsError>(status.error()).code, ENOTDIR);
    // Empty output and no recorded board show that the report file is opened before the first line
    // is written and before any search.
    EXPECT_EQ(stdout_file.text(), "");
    EXPECT_TRUE(stand_in.boards.empty());
}

}  // namespace
}  // namespace tessmarin
