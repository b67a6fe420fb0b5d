// The benchmark mode seen from outside: the program's own output, status and
// report file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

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

// A report with its timing fields masked.
std::string without_timing(const std::string& report) {
    const std::string masked =
        std::regex_replace(report, std::regex("[0-9]+\\.[0-9] ms/nước"), "* ms/nước");
    return std::regex_replace(masked, std::regex("Thời gian: [0-9]+\\.[0-9]s"), "Thời gian: *");
}

// With a budget in work a game is a function of its seed: the same with every
// core kept busy by other processes. The time budget given too is not used.
TEST(BenchmarkCli, NodeBudgetPlaysTheSameGamesUnderLoad) {
    const std::vector<std::string> args = {"--benchmark", "1",    "--seed",   "11",
                                           "--nodes",     "5000", "--budget", "1"};
    const auto idle = run_program(args);
    std::vector<pid_t> spinners;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            volatile unsigned long spins = 0;
            for (;;) spins = spins + 1;
        }
        spinners.push_back(pid);
    }
    const auto busy = run_program(args);
    for (const pid_t pid : spinners) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(idle.status, 0);
    EXPECT_EQ(busy.status, 0);
    EXPECT_NE(idle.out.find("\nWork budget: 5000 nodes a move, no time limit\n"), std::string::npos)
        << idle.out;
    EXPECT_NE(idle.out.find("| move   100 |"), std::string::npos) << idle.out;
    EXPECT_EQ(without_timing(busy.out), without_timing(idle.out));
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
