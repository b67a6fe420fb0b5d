// The benchmark mode seen from outside: the program's own output, status and
// report file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessmarin {
namespace {

using testing::run_program;

const std::string NO_GAMES_BEFORE_TIME =
    "Tessmarin2048 Phase 1 Benchmark\n"
    "Games: 0 | Spawn: 2 only (100%) | Budget: AUTO FULL\n"
    "\n"
    "KẾT QUẢ\n"
    "2048+ : 0/0 = 0.0%\n"
    "4096+ : 0/0 = 0.0%\n"
    "8192+ : 0/0 = 0.0%\n"
    "16384+: 0/0 = 0.0%\n"
    "32768+: 0/0 = 0.0%\n"
    "Moves TB: 0.0\n"
    "Depth TB: 0.00\n"
    "Solve TB: 0.0 ms/nước\n";

// The last line shows the time between two clock readings: normally 0.0s.
void expect_no_games_output(const std::string& out) {
    ASSERT_EQ(out.substr(0, NO_GAMES_BEFORE_TIME.size()), NO_GAMES_BEFORE_TIME);
    EXPECT_TRUE(std::regex_match(out.substr(NO_GAMES_BEFORE_TIME.size()),
                                 std::regex("Thời gian: \\d+\\.\\ds\n")))
        << out;
}

const std::string DISK_FULL =
    "Error: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }\n";

TEST(BenchmarkCli, NoGamesIsHeaderThenResultBlock) {
    const auto run = run_program({"--benchmark", "0"});
    expect_no_games_output(run.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(BenchmarkCli, HugeBudgetIsShownInFull) {
    const auto run = run_program({"--benchmark", "+0", "--budget", "18446744073709551615"});
    EXPECT_EQ(run.out.substr(0, run.out.find("\n\n")),
              "Tessmarin2048 Phase 1 Benchmark\n"
              "Games: 0 | Spawn: 2 only (100%) | Budget: 18446744073709551615 ms");
    EXPECT_EQ(run.status, 0);
}

TEST(BenchmarkCli, P2NamesTheSpawnRulePlayed) {
    const auto run = run_program({"--benchmark", "0", "--p2", "0.9", "--fast-auto"});
    EXPECT_EQ(run.out.substr(0, run.out.find("\n\n")),
              "Tessmarin2048 Phase 1 Benchmark\n"
              "Games: 0 | Spawn: 2 90% / 4 10% | Budget: AUTO FAST (10-60 ms)");
    EXPECT_EQ(run.status, 0);
}

TEST(BenchmarkCli, ReportFileInTwoMissingDirectoriesMatchesStdout) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/new/deeper/report.txt";
    const auto run = run_program({"--benchmark", "0", "--output", path});
    EXPECT_EQ(run.status, 0);
    expect_no_games_output(run.out);
    EXPECT_EQ(testing::read_file(path), run.out);
}

TEST(BenchmarkCli, ExistingReportFileIsReplaced) {
    testing::TempDir dir;
    std::ofstream(dir.path() + "/old.txt") << std::string(5000, 'o');
    testing::ProgramOptions options;
    options.working_directory = dir.path();
    const auto run = run_program({"--benchmark", "0", "--output", "old.txt"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing::read_file(dir.path() + "/old.txt"), run.out);
    EXPECT_EQ(testing::TempDir::entries(dir.path()), std::vector<std::string>{"old.txt"});
}

TEST(BenchmarkCli, ReportPathBelowARegularFileWritesNothing) {
    testing::TempDir dir;
    std::ofstream(dir.path() + "/file") << "x";
    const auto run =
        run_program({"--benchmark", "0", "--output", dir.path() + "/file/sub/report.txt"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Error: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }\n");
    EXPECT_EQ(run.status, 1);
}

TEST(BenchmarkCli, FullStdoutStopsTheRun) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/report.txt";
    testing::ProgramOptions options;
    options.stdout_path = "/dev/full";
    // Two games would take a while: the run must stop at the header.
    const auto run = run_program({"--benchmark", "2", "--output", path}, options);
    EXPECT_EQ(run.err, DISK_FULL);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::read_file(path), "");  // the header never reached the file either
}

TEST(BenchmarkCli, ClosedStdoutStopsTheRunWithoutASignal) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/report.txt";
    testing::ProgramOptions options;
    options.close_stdout_early = true;
    const auto run = run_program({"--benchmark", "2", "--output", path}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, "Error: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::read_file(path), "");
}

TEST(BenchmarkCli, FullReportFileStopsTheRun) {
    const auto run = run_program({"--benchmark", "2", "--output", "/dev/full"});
    EXPECT_EQ(run.out,
              "Tessmarin2048 Phase 1 Benchmark\n"
              "Games: 2 | Spawn: 2 only (100%) | Budget: AUTO FULL\n");
    EXPECT_EQ(run.err, DISK_FULL);
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace tessmarin
