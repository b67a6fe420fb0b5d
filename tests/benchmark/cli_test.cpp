// The benchmark mode seen from outside: the program's own output, status and
// report file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "board/evaluation.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "util/json.h"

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
// A game of 2,200 moves at 1,000 chance nodes a move: short enough under the
// sanitizers beside busy cores, long enough for progress lines.
TEST(BenchmarkCli, NodeBudgetPlaysTheSameGamesUnderLoad) {
    const std::vector<std::string> args = {"--benchmark", "1",    "--seed",   "11",
                                           "--nodes",     "1000", "--budget", "1"};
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
    EXPECT_NE(idle.out.find("\nWork budget: 1000 nodes a move, no time limit\n"), std::string::npos)
        << idle.out;
    EXPECT_NE(idle.out.find("| move   100 |"), std::string::npos) << idle.out;
    EXPECT_EQ(without_timing(busy.out), without_timing(idle.out));
}

// The record's lines of one type, as JSON values.
std::vector<JsonValue> lines_of(const std::string& record, const std::string& type) {
    std::vector<JsonValue> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        auto value = parse_json(line);
        if (value && value.value().member("type")->text == type) lines.push_back(value.value());
    }
    return lines;
}

std::uint64_t field(const JsonValue& line, const char* name) {
    return line.member(name)->unsigned_integer().value();
}

// A record without its times, which alone differ between two runs of a game.
std::string without_times(const std::string& record) {
    return std::regex_replace(record, std::regex(",\"elapsed_us\":[0-9]+"), "");
}

// Whole games at the ends of the options' ranges: every new tile a 4, or a 2;
// the least node budget, or the largest with a depth; the least table; the
// most threads. Each plays to its end.
TEST(BenchmarkCli, GamesPlayAtTheEndsOfTheOptionsRanges) {
    const std::vector<std::vector<std::string>> cases = {
        {"--p2", "0", "--nodes", "1"},
        {"--p2", "1", "--nodes", "1", "--strong", "--hash", "4"},
        {"--p2", "0", "--nodes", "18446744073709551615", "--depth", "3", "--strong", "--hash", "4"},
        {"--nodes", "18446744073709551615", "--depth", "3", "--threads", "256"},
    };
    for (const auto& options : cases) {
        std::vector<std::string> args = {"--benchmark", "1", "--seed", "3"};
        args.insert(args.end(), options.begin(), options.end());
        const auto run = run_program(args);
        EXPECT_EQ(run.status, 0) << options[1] << " " << options[3] << run.err;
        EXPECT_NE(run.out.find("Ván 1/1 | Max "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("KẾT QUẢ"), std::string::npos) << run.out;
    }
}

// The strong search under a budget in work: a game replays exactly, each
// game starts afresh (game 2 of a run is the one-game run of its seed), and
// over a game the moves spend on average no more than the budget.
TEST(BenchmarkCli, StrongSearchReplaysStartsEachGameAfreshAndKeepsItsAverage) {
    testing::TempDir dir;
    const auto run = [&](const std::string& name, const std::string& games,
                         const std::string& seed) {
        const std::string path = dir.path() + "/" + name;
        const auto played =
            run_program({"--benchmark", games, "--seed", seed, "--nodes", "1000", "--strong",
                         "--hash", "8", "--record", path, "--record-moves"});
        EXPECT_EQ(played.status, 0) << played.err;
        EXPECT_NE(played.out.find("\nStrong search: table 8 MiB\n"), std::string::npos);
        return testing::read_file(path);
    };
    const std::string first = run("a.jsonl", "2", "11");
    EXPECT_EQ(without_times(run("b.jsonl", "2", "11")), without_times(first));
    EXPECT_NE(first.find(",\"strong\":true,\"hash_mib\":8,\"eval\":\"twos.eval\""),
              std::string::npos);

    const auto games = lines_of(first, "game");
    ASSERT_EQ(games.size(), 2u);
    const auto alone =
        lines_of(run("c.jsonl", "1", std::to_string(field(games[1], "seed"))), "game");
    ASSERT_EQ(alone.size(), 1u);
    for (const char* name : {"moves", "max_tile", "depth_sum"}) {
        EXPECT_EQ(field(alone[0], name), field(games[1], name)) << name;
    }

    std::vector<std::uint64_t> spent(3, 0);
    for (const JsonValue& move : lines_of(first, "move")) {
        spent[field(move, "game")] += field(move, "nodes");
    }
    for (std::size_t g = 1; g <= 2; ++g) {
        // The search that found no move spent its share too.
        EXPECT_LE(spent[g], 1000 * (field(games[g - 1], "moves") + 1)) << g;
        EXPECT_GT(spent[g], 300 * field(games[g - 1], "moves")) << g;
    }
}

// The strong search plays the 2s-only game with evals/twos.eval: the very
// games and record of a run given that file, named in the header; an --eval
// file of its own is played instead, and the standard game keeps the default
// constants.
TEST(BenchmarkCli, StrongSearchPlaysTheTwosOnlyGameWithItsOwnEvaluation) {
    testing::TempDir dir;
    // The record without its times, and whether the header names an evaluation.
    const auto played = [&](std::vector<std::string> args) {
        const std::string path = dir.path() + "/r.jsonl";
        args.insert(args.begin(), {"--benchmark", "1", "--seed", "4", "--nodes", "2000", "--strong",
                                   "--hash", "8", "--record", path});
        const auto run = run_program(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return std::pair(without_times(testing::read_file(path)),
                         run.out.find("\nEvaluation: ") != std::string::npos);
    };
    const auto strong = played({});
    EXPECT_NE(strong.first.find(
                  ",\"eval\":\"twos.eval\",\"eval_digest\":\"" +
                  evaluation_digest(testing::read_file(testing::evals_path("twos.eval"))) + "\"}"),
              std::string::npos);
    EXPECT_TRUE(strong.second);
    EXPECT_EQ(strong, played({"--eval", testing::evals_path("twos.eval")}));
    EXPECT_NE(strong.first, played({"--eval", testing::evals_path("default.eval")}).first);
    EXPECT_EQ(played({"--p2", "1"}), strong);
    const auto standard = played({"--p2", "0.9"});
    EXPECT_EQ(standard.first.find("eval"), std::string::npos);
    EXPECT_FALSE(standard.second);
}

// An evaluation file is named with its digest in the header and the record;
// one that cannot be used ends the run before anything is written, with a
// line that names the file, and the line and key of its fault.
TEST(BenchmarkCli, EvaluationFileIsNamedOrRefusedBeforeAnyOutput) {
    testing::TempDir dir;
    const auto file = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.path() + "/" + name) << text;
        return dir.path() + "/" + name;
    };
    const std::string good = file("tuned.txt", "empty 300\n");
    const std::string record = dir.path() + "/r.jsonl";
    const auto run = run_program({"--benchmark", "0", "--eval", good, "--record", record});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string digest = evaluation_digest("empty 300\n");
    EXPECT_NE(run.out.find("\nEvaluation: tuned.txt (digest " + digest + ")\n"), std::string::npos);
    EXPECT_NE(testing::read_file(record).find(",\"eval\":\"tuned.txt\",\"eval_digest\":\"" +
                                              digest + "\"}"),
              std::string::npos);

    const std::pair<std::string, std::string> bad[] = {
        {dir.path() + "/missing.txt",
         "Error: Error { kind: NotFound, message: \"--eval " + dir.path() +
             "/missing.txt: cannot read it: No such file or directory\" }\n"},
        {dir.path(), "Error: Error { kind: IsADirectory, message: \"--eval " + dir.path() +
                         ": cannot read it: Is a directory\" }\n"},
        {file("b.txt", "merges\n"), "Error: Error { kind: InvalidInput, message: \"--eval " +
                                        dir.path() +
                                        "/b.txt:1: expected KEY VALUE, found 'merges'\" }\n"},
        {file("c.txt", "# tuned\nsparkle 2\n"),
         "Error: Error { kind: InvalidInput, message: \"--eval " + dir.path() +
             "/c.txt:2: unknown key 'sparkle'\" }\n"},
        {file("d.txt", "monotonicity_power 0\n"),
         "Error: Error { kind: InvalidInput, message: \"--eval " + dir.path() +
             "/d.txt:1: monotonicity_power must be a number from 1 to 6, found '0'\" }\n"},
    };
    for (const auto& [path, error] : bad) {
        const auto refused = run_program({"--benchmark", "1", "--eval", path});
        EXPECT_EQ(refused.status, 1) << path;
        EXPECT_EQ(refused.out, "") << path;
        EXPECT_EQ(refused.err, error);
    }
}

// A network file scores the leaves of the games: the header and the record
// name it with its digest (and the strong search's 2s-only game then needs no
// evaluation of its own), and a game under a budget in work is the same on
// every run.
TEST(BenchmarkCli, NetworkIsNamedAndItsGamesReplay) {
    testing::TempDir dir;
    const std::string net = testing::test_data_path("tiny.ntn");
    const std::string digest = evaluation_digest(testing::read_file(net));
    const auto game = [&](const std::string& name) {
        const std::string record = dir.path() + "/" + name;
        const auto run = run_program({"--benchmark", "1", "--seed", "5", "--nodes", "3000",
                                      "--strong", "--hash", "4", "--net", net, "--record", record});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\nNetwork: tiny.ntn (digest " + digest + ")\n"), std::string::npos);
        EXPECT_EQ(run.out.find("Evaluation:"), std::string::npos);
        const std::string text = testing::read_file(record);
        EXPECT_NE(text.find(",\"net\":\"tiny.ntn\",\"net_digest\":\"" + digest + "\""),
                  std::string::npos);
        return without_times(text);
    };
    EXPECT_EQ(game("a.jsonl"), game("b.jsonl"));
}

// Games from positions (--positions): each starts from its position's board
// and ends at its target, when lost, or at the move cap; the record names the
// position and the end, the report the file and the targets reached.
TEST(BenchmarkCli, GamesFromPositionsEndAtTheirTarget) {
    testing::TempDir dir;
    const std::string positions = dir.path() + "/p.txt";
    std::ofstream(positions) << "= there\nP|1|64|64,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                                "= stuck\nP|1|4096|2,4,2,4,4,2,4,2,2,4,2,4,4,2,4,2\n"
                                "= one merge\nP|1|64|32,32,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    const std::string record = dir.path() + "/r.jsonl";
    const auto run = run_program({"--benchmark", "4", "--seed", "9", "--nodes", "500",
                                  "--positions", positions, "--record", record});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string digest = evaluation_digest(testing::read_file(positions));
    EXPECT_NE(run.out.find("\nPositions: p.txt (3, digest " + digest + ")\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nVán 1/4 | Max    64 | Moves     0 |"), std::string::npos);
    EXPECT_NE(run.out.find("(0.0%) | position 1: 64 reached\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(0.0%) | position 2: lost\n"), std::string::npos);
    EXPECT_NE(run.out.find("\nTarget: 3/4 = 75.0%\n"), std::string::npos);
    std::vector<std::string> ends;
    std::istringstream lines(testing::read_file(record));
    for (std::string line; std::getline(lines, line);) {
        const JsonValue value = parse_json(line).value();
        if (value.member("type")->text == "run") {
            EXPECT_NE(line.find(",\"positions\":\"p.txt\",\"positions_digest\":\"" + digest +
                                "\",\"position_count\":3}"),
                      std::string::npos)
                << line;
        }
        if (value.member("type")->text != "game") continue;
        ends.push_back(std::to_string(*value.member("position")->unsigned_integer()) + " " +
                       value.member("position_name")->text + " " +
                       std::to_string(*value.member("target")->unsigned_integer()) + " " +
                       value.member("end")->text);
    }
    // Game 4 plays the first position again.
    EXPECT_EQ(ends, (std::vector<std::string>{"1 there 64 target", "2 stuck 4096 lost",
                                              "3 one merge 64 target", "1 there 64 target"}));

    // Refused before anything is written: a file that cannot be used, a
    // position of another rule, a position number the file does not hold.
    std::ofstream(dir.path() + "/standard.txt")
        << "= s\nP|0.9|64|32,32,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--positions", dir.path() + "/missing.txt"},
         "Error { kind: NotFound, message: \"--positions " + dir.path() +
             "/missing.txt: cannot read it: No such file or directory\" }"},
        {{"--positions", dir.path() + "/missing.txt", "--positions", positions},
         "Error { kind: NotFound, message: \"--positions " + dir.path() +
             "/missing.txt: cannot read it: No such file or directory\" }"},
        {{"--positions", record},
         "Error { kind: InvalidInput, message: \"--positions " + record +
             ":1: expected '= NAME' or 'P|p2|target|16 tiles', found '{\\\"type\\\":"},
        {{"--positions", dir.path() + "/standard.txt"},
         "Error { kind: InvalidInput, message: \"--positions " + dir.path() +
             "/standard.txt:2: the position's p2 is 0.9, the run's is 1 (--p2 0.9 plays it)\" }"},
        {{"--p2", "0.9", "--positions", positions},
         "Error { kind: InvalidInput, message: \"--positions " + positions +
             ":2: the position's p2 is 1, the run's is 0.9 (--p2 1 plays it)\" }"},
        {{"--positions", positions, "--position", "4"},
         "Error { kind: InvalidInput, message: \"--position needs a position number from 1 to 3 "
         "(p.txt holds 3)\" }"},
        {{"--positions", positions, "--position", "0"},
         "Error { kind: InvalidInput, message: \"--position needs a position number from 1\" }"},
        {{"--position", "1"},
         "Error { kind: InvalidInput, message: \"--position needs --positions FILE\" }"},
        {{"--positions"},
         "Error { kind: InvalidInput, message: \"--positions needs a file name\" }"},
    };
    for (const auto& [options, error] : refused) {
        std::vector<std::string> args = {"--benchmark", "1"};
        args.insert(args.end(), options.begin(), options.end());
        const auto failed = run_program(args);
        EXPECT_EQ(failed.status, 1) << error;
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err.rfind("Error: " + error, 0), 0u) << failed.err;
    }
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

TEST(BenchmarkCli, ReportOrRecordPathBelowARegularFileWritesNothing) {
    testing::TempDir dir;
    std::ofstream(dir.path() + "/file") << "x";
    for (const char* option : {"--output", "--record"}) {
        const auto run =
            run_program({"--benchmark", "0", option, dir.path() + "/file/sub/report.txt"});
        EXPECT_EQ(run.out, "") << option;
        EXPECT_EQ(run.err,
                  "Error: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }\n")
            << option;
        EXPECT_EQ(run.status, 1) << option;
    }
}

// The lines of a record of `type`.
std::vector<std::string> record_lines(const std::string& record, const std::string& type) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("{\"type\":\"" + type + "\"", 0) == 0) lines.push_back(line);
    }
    return lines;
}

std::uint64_t field(const std::string& line, const std::string& name) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, std::regex("\"" + name + "\":([0-9]+)"))) << line;
    return match.empty() ? 0 : std::stoull(match[1]);
}

// The record of a short seeded run holds what its report says, as exact sums:
// a run line, a move line per move, a game line per game and an end line.
TEST(BenchmarkCli, RecordHoldsTheRunAsExactData) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/runs/r.jsonl";
    const auto run = run_program({"--benchmark", "2", "--seed", "5", "--nodes", "2000", "--p2",
                                  "0.9", "--record", path, "--record-moves"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string record = testing::read_file(path);
    EXPECT_EQ(record.substr(0, record.find('\n') + 1),
              "{\"type\":\"run\",\"schema\":1,\"program\":\"Tessmarin2048 Vask Solver\","
              "\"version\":\"" TESSMARIN_VERSION
              "\",\"games\":2,\"seed\":5,\"p2\":0.9,\"budget_ms\":null,"
              "\"fast_auto\":false,\"nodes\":2000,\"depth\":null,\"threads\":1}\n");
    const auto games = record_lines(record, "game");
    const auto moves = record_lines(record, "move");
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(record_lines(record, "end").size(), 1u);
    EXPECT_TRUE(
        std::regex_match(record.substr(record.rfind('{')),
                         std::regex("\\{\"type\":\"end\",\"games\":2,\"elapsed_us\":[0-9]+\\}\n")));
    std::uint64_t first_move = 0;
    for (std::size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(games[g]);
        // The report's game line, with the record's figures.
        const std::uint64_t played = field(games[g], "moves");
        char line[64];
        std::snprintf(line, sizeof line, "Max %5llu | Moves %5llu",
                      static_cast<unsigned long long>(field(games[g], "max_tile")),
                      static_cast<unsigned long long>(played));
        EXPECT_NE(run.out.find(line), std::string::npos);
        // The move lines add up to the game line's sums.
        std::uint64_t depth = 0, elapsed = 0;
        for (std::uint64_t i = first_move; i < first_move + played; ++i) {
            ASSERT_LT(i, moves.size());
            EXPECT_EQ(field(moves[i], "game"), g + 1);
            depth += field(moves[i], "depth");
            elapsed += field(moves[i], "elapsed_us");
        }
        EXPECT_EQ(depth, field(games[g], "depth_sum"));
        EXPECT_EQ(elapsed, field(games[g], "elapsed_us"));
        first_move += played;
    }
    EXPECT_EQ(first_move, moves.size());
    // Game 2's seed replays it as a one-game run: 5 + 0x9E3779B97F4A7C15.
    EXPECT_EQ(field(games[1], "seed"), 11400714819323198490u);
}

// A run killed part-way keeps every line written before: each one whole.
TEST(BenchmarkCli, KilledRunKeepsItsRecordLines) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/r.jsonl";
    testing::ProgramOptions options;
    options.timeout_seconds = 1.0;  // then the program is killed
    const auto run = run_program(
        {"--benchmark", "1000", "--nodes", "2000", "--record", path, "--record-moves"}, options);
    EXPECT_EQ(run.signal, SIGKILL);
    const std::string record = testing::read_file(path);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.rfind("{\"type\":\"run\"", 0), 0u);
    EXPECT_EQ(record.back(), '\n');
    std::istringstream in(record);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        ASSERT_EQ(line.front(), '{') << lines;
        ASSERT_EQ(line.back(), '}') << lines;
    }
    EXPECT_GT(lines, 100u);
    EXPECT_TRUE(record_lines(record, "end").empty());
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
