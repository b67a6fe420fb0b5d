// tessmarin2048-train as a user runs it: command lines it refuses, and a run
// stopped by a signal that saves its games and goes on from them.
#include "cli/train_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "train/checkpoint.h"
#include "train/training_run.h"

namespace tessmarin {
namespace {

// Runs the training program to its end and hands back its exit status and both outputs, so it
// suits only commands that finish by themselves. A run that has to be signalled while it works
// goes through start_tool instead.
testing::ProgramRun run_tool(const std::vector<std::string>& args) {
    testing::ProgramOptions options;
    options.program = testing::train_program_path();
    return run_program(args, options);
}

// The cases hold two kinds of refusal. A command line of the wrong form (no command, a missing
// value, an option the command does not take) ends with status 2 and the usage text. A well-formed
// one with an unusable value, file or folder ends with status 1 and one line that says what is
// wrong.
TEST(TrainTool, RefusesWhatItCannotDoSayingWhy) {
    testing::TempDir dir;
    const std::string run = dir.path() + "/run";
    const std::string positions = dir.path() + "/positions.txt";
    std::ofstream(positions) << "= a\nP|0.9|4096|2048,2048,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, std::string(TRAIN_USAGE_TEXT)},
        {{"new"}, 2, std::string(TRAIN_USAGE_TEXT)},
        {{"train", run}, 2, std::string(TRAIN_USAGE_TEXT)},
        {{"new", run, "--alpha"}, 2, std::string(TRAIN_USAGE_TEXT)},
        {{"resume", run, "--tuples", "6x4"}, 2, std::string(TRAIN_USAGE_TEXT)},
        {{"new", run, "--alpha", "2"},
         1,
         "tessmarin2048-train: --alpha needs a step from above 0 to 1\n"},
        {{"new", run, "--tuples", "0,1,2"},
         1,
         "tessmarin2048-train: --tuples/--stages: the network is invalid: tuple 1 has 3 cells, "
         "not 4 to 6\n"},
        {{"new", run, "--tuples", "4x5", "--stages", "12,11"},
         1,
         "tessmarin2048-train: --tuples/--stages: the network is invalid: its stage ranks must "
         "ascend from 1 to 15\n"},
        {{"new", run, "--p2", "1.5"},
         1,
         "tessmarin2048-train: --p2 needs a probability from 0 to 1\n"},
        {{"resume", run},
         1,
         "tessmarin2048-train: " + run + "/state.bin: cannot read it: No such file or directory\n"},
        {{"new", run, "--restart-at", "8192+8192"},
         1,
         "tessmarin2048-train: --restart-at needs up to 8 milestones as tiles, "
         "8192,16384,16384+8192\n"},
        {{"new", run, "--restart-share", "0.5"},
         1,
         "tessmarin2048-train: --restart-share and --pool-size need --restart-at\n"},
        {{"new", run, "--eval-position-games", "10"},
         1,
         "tessmarin2048-train: --eval-position-games needs --eval-positions\n"},
        {{"new", run, "--p2", "1", "--eval-positions", positions},
         1,
         "tessmarin2048-train: --eval-positions " + positions +
             ": line 2 is of p2 0.9, the run's is 1\n"},
        {{"fork", dir.path() + "/none", run},
         1,
         "tessmarin2048-train: " + dir.path() +
             "/none/state.bin: cannot read it: No such file or directory\n"},
        {{"resume", run, "--restart-at", "8192"}, 2, std::string(TRAIN_USAGE_TEXT)},
        {{"new", run, "--two-ply-from", "3000"},
         1,
         "tessmarin2048-train: --two-ply-from needs a tile from 4 to 32768\n"},
    };
    // The cases share one run folder and rely on it staying absent: a folder left behind by one
    // refusal would change what later "new" and "resume" commands answer. That is why its absence
    // is checked after each case and not once at the end.
    for (const auto& c : cases) {
        const auto result = run_tool(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.size();
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(run));
    }
    // The path is given without an option, yet the error speaks of --net, the prefix that network
    // loading puts before the names of files it cannot use.
    const auto missing = run_tool({"eval", dir.path() + "/missing.ntn"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--net " + dir.path() + "/missing.ntn: cannot read it"),
              std::string::npos)
        << missing.err;
}

// Starts the tool with `args`, standard error into `err_path`.
pid_t start_tool(const std::vector<std::string>& args, const std::string& err_path) {
    // The strings are built before the fork, and the argv pointers below point into them, so the
    // vector must not change once those pointers are taken.
    std::vector<std::string> all = {testing::train_program_path()};
    all.insert(all.end(), args.begin(), args.end());
    // The caller gets the process id back while the program still runs, and has to collect it with
    // waitpid. A failed fork comes back as -1, which the caller checks.
    const pid_t pid = fork();
    // The child must never return from this block, or a second copy of the test program would go
    // on with the tests. If execv fails, _exit ends it without flushing output buffers copied from
    // the parent.
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

TEST(TrainTool, AStopSignalSavesTheGamesAndResumeGoesOnFromThem) {
    testing::TempDir dir;
    const std::string run = dir.path() + "/run";
    const std::string err = dir.path() + "/err.txt";
    // Both game counts are far beyond what can be played before the signal, so neither the end of
    // the run nor a regular checkpoint can write the state that is loaded below: it has to come
    // from the stop.
    const pid_t pid =
        start_tool({"new", run, "--tuples", "4x5", "--games", "100000000", "--checkpoint-games",
                    "100000000", "--eval-games", "5", "--threads", "2"},
                   err);
    ASSERT_GT(pid, 0);
    // The first evaluation's line in the curve: the run is under way, its
    // signal handlers in place. The wait only bounds a hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::filesystem::exists(run + "/" + std::string(CURVE_FILE)) &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Leaves time for games after that first evaluation. How many get played varies from run to
    // run, so the checks below take the number from the saved state.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A process killed by SIGINT's default action would not count as exited. Passing here means
    // that the program caught the signal and ended by itself, with status 0 as for a finished run.
    ASSERT_TRUE(WIFEXITED(status)) << testing::read_file(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << testing::read_file(err);

    auto saved = load_training_state(run + "/" + std::string(STATE_FILE));
    ASSERT_TRUE(saved) << saved.error();
    const std::uint64_t games = saved.value().games;
    const std::string text = testing::read_file(err);
    EXPECT_NE(text.find("train: checkpoint at " + std::to_string(games) + " games"),
              std::string::npos)
        << text;

    // A second "new" on the same folder must be refused and must leave the saved state alone,
    // since the resume below goes on from it.
    const auto again = run_tool({"new", run});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "tessmarin2048-train: " + run +
                             " holds a run already (resume it, or pick another folder)\n");

    // For a resume, --games is the run's total and not an addition: a run saved at 500 games and
    // resumed with 530 plays 30 more.
    const auto resumed =
        run_tool({"resume", run, "--games", std::to_string(games + 30), "--threads", "1"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    auto after = load_training_state(run + "/" + std::string(STATE_FILE));
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after.value().games, games + 30);
    // The resume was given other values of --games and --threads than the first command, so equal
    // configurations also show that these two are not part of what is compared.
    EXPECT_EQ(after.value().config, saved.value().config);
}

// Each command feeds the next: the training fills the pool, "positions" writes it to a file, and
// "eval" and "fork" both play from that file.
TEST(TrainTool, ARunsPoolBecomesPositionsThatAForkEvaluatesFrom) {
    testing::TempDir dir;
    const std::string run = dir.path() + "/run";
    const std::string fork = dir.path() + "/fork";
    const std::string positions = dir.path() + "/late.txt";
    // The milestones are small tiles so that 200 games are enough to collect positions for both of
    // them.
    const auto made =
        run_tool({"new", run, "--tuples", "4x5", "--coherence", "--alpha", "1", "--games", "200",
                  "--checkpoint-games", "200", "--eval-games", "5", "--threads", "2",
                  "--restart-at", "128,256+128", "--progress-seconds", "1000"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The count applies to each milestone, so two milestones with 3 positions each give the 6
    // reported below. The pool must hold at least that many of both.
    const auto written = run_tool({"positions", run, positions, "--count", "3"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, positions + ": 6 positions\n");
    // Their targets: twice their largest tile, 256 for those of 128 alone.
    const std::string text = testing::read_file(positions);
    EXPECT_NE(text.find("\n= 128 1\nP|0.9|256|"), std::string::npos) << text;
    EXPECT_NE(text.find("\n= 256+128 3\nP|0.9|512|"), std::string::npos) << text;

    const auto evaluated = run_tool({"eval", run, "--positions", positions, "--games", "12"});
    ASSERT_EQ(evaluated.status, 0) << evaluated.err;
    EXPECT_NE(evaluated.out.find("200 games: 12 games from the positions of " + positions +
                                 ", reached 256 in "),
              std::string::npos)
        << evaluated.out;

    // The fork carries on the parent's count of 200 games, so a total of 220 leaves 20 for it to
    // play.
    const auto forked =
        run_tool({"fork", run, fork, "--stages", "8", "--eval-positions", positions,
                  "--eval-position-games", "12", "--games", "220", "--threads", "1"});
    ASSERT_EQ(forked.status, 0) << forked.err;
    auto state = load_training_state(fork + "/" + std::string(STATE_FILE));
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state.value().games, 220u);
    EXPECT_EQ(state.value().config.shape.stage_ranks, std::vector<Rank>{8});
    EXPECT_EQ(state.value().config.eval_positions.size(), 6u);
    // The fork's first point, at the parent's games, from the positions.
    const std::string curve = testing::read_file(fork + "/" + std::string(CURVE_FILE));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the file begins with that text.
    EXPECT_EQ(curve.rfind("{\"type\":\"point\",\"schema\":1,\"games\":200,", 0), 0u) << curve;
    // The 12 games are spread evenly over the 6 positions, two for each. Three positions have the
    // target 256, hence 6 games in its entry.
    EXPECT_NE(curve.find("\"positions\":[{\"target\":256,\"games\":6,"), std::string::npos)
        << curve;
}

}  // namespace
}  // namespace tessmarin
