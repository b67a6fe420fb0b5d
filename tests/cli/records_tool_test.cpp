// tessmarin2048-records as a farm uses it: the seeds of a run's games, the
// check of their one-game records, and the merge into what the program itself
// writes for the whole run.
#include "cli/records_tool.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessmarin {
namespace {

using testing::ProgramOptions;
using testing::run_program;

testing::ProgramRun run_tool(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.program = testing::records_program_path();
    return run_program(args, options);
}

std::string without_elapsed(std::string text) {
    for (std::size_t at; (at = text.find(",\"elapsed_us\":")) != std::string::npos;) {
        const std::size_t end = text.find_first_of(",}", at + 1);
        text.erase(at, end - at);
    }
    return text;
}

// Without its progress lines and its times (the games were played twice, so
// their search times differ): what a merged report holds of a run.
std::string games_and_totals(const std::string& report) {
    std::istringstream in(report);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  Ván", 0) == 0 || line.rfind("Thời gian", 0) == 0) continue;
        kept += std::regex_replace(line, std::regex("Solve( TB:)? [0-9.]+"), "Solve") + "\n";
    }
    return kept;
}

// The games of `run` (--benchmark N --seed S, then the games' options) played
// one by one, from the seeds the tool gives (and with positions their
// --position), and merged: the program's own record and report of the run,
// but for the times, its progress lines and the run's facts after the report.
void expect_merged_games_are_the_run(const std::vector<std::string>& run,
                                     const std::string& facts) {
    testing::TempDir dir;
    const std::vector<std::string> options(run.begin() + 4, run.end());
    std::vector<std::string> seeds_args = {"seeds", "--"};
    seeds_args.insert(seeds_args.end(), run.begin(), run.end());
    const auto seeds = run_tool(seeds_args);
    ASSERT_EQ(seeds.status, 0) << seeds.err;
    std::istringstream lines(seeds.out);
    std::vector<std::string> merge_args = {"merge", "--elapsed-us", "1234567", "--record",
                                           dir.path() + "/merged.jsonl"};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string game, seed, position;
        fields >> game >> seed >> position;
        const std::string record = dir.path() + "/game-" + game + ".jsonl";
        std::vector<std::string> one = {"--benchmark", "1", "--seed", seed, "--record", record};
        if (!position.empty()) one.insert(one.end(), {"--position", position});
        one.insert(one.end(), options.begin(), options.end());
        const auto played = run_program(one);
        ASSERT_EQ(played.status, 0) << played.err;
        merge_args.insert(merge_args.begin() + 5, record);  // in any order
    }
    ASSERT_EQ(merge_args.size(), 5u + std::stoul(run[1]));
    merge_args.push_back("--");
    merge_args.insert(merge_args.end(), run.begin(), run.end());
    const auto merged = run_tool(merge_args);
    ASSERT_EQ(merged.status, 0) << merged.err;

    std::vector<std::string> whole = run;
    whole.insert(whole.end(), {"--record", dir.path() + "/whole.jsonl"});
    const auto own = run_program(whole);
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(without_elapsed(testing::read_file(dir.path() + "/merged.jsonl")),
              without_elapsed(testing::read_file(dir.path() + "/whole.jsonl")));
    EXPECT_EQ(games_and_totals(merged.out), games_and_totals(own.out) + facts);
    EXPECT_NE(merged.out.find("Thời gian: 1.2s\n"), std::string::npos);
}

TEST(RecordsTool, MergedGamesAreTheProgramsOwnRun) {
    expect_merged_games_are_the_run(
        {"--benchmark", "3", "--seed", "77", "--nodes", "3000", "--p2", "0.9"},
        "\nSeed: 77\nP2: 0.9\n");
}

// Games from positions too: each one-game run plays its game's position, and
// the merged run names the positions and how each game ended.
TEST(RecordsTool, MergedGamesFromPositionsAreTheProgramsOwnRun) {
    const std::string positions = testing::test_data_path("crunch-standard.txt");
    expect_merged_games_are_the_run({"--benchmark", "5", "--seed", "8", "--nodes", "300", "--p2",
                                     "0.9", "--positions", positions},
                                    "\nSeed: 8\nP2: 0.9\n");
}

TEST(RecordsTool, CheckGivesAVerdictPerRecordAndMergeRefusesAnyFault) {
    testing::TempDir dir;
    const std::string game1 = dir.path() + "/game-1.jsonl";
    ASSERT_EQ(run_program({"--benchmark", "1", "--seed", "5", "--nodes", "2000", "--record", game1})
                  .status,
              0);
    const std::string run_options[] = {"--", "--benchmark", "2", "--seed", "5", "--nodes", "2000"};
    auto with_run = [&](std::vector<std::string> args) {
        args.insert(args.end(), std::begin(run_options), std::end(run_options));
        return run_tool(args);
    };
    const auto verdicts = with_run({"check", game1, dir.path() + "/none.jsonl"});
    EXPECT_EQ(verdicts.status, 0);
    EXPECT_EQ(verdicts.out.substr(0, verdicts.out.find('\n')), "ok 1");
    EXPECT_EQ(verdicts.out.rfind("bad " + dir.path() + "/none.jsonl: cannot read it", 0 + 5), 5u);

    // Game 2 is missing: a whole run cannot be merged, a partial one can.
    const auto missing = with_run({"merge", game1});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tessmarin2048-records: game 2 has no record\n");
    EXPECT_EQ(missing.out, "");
    const auto partial = with_run({"merge", "--partial", game1});
    EXPECT_EQ(partial.status, 0) << partial.err;
    EXPECT_NE(partial.out.find("Games: 1 |"), std::string::npos);

    const auto twice = with_run({"merge", "--partial", game1, game1});
    EXPECT_EQ(twice.err, "tessmarin2048-records: two records of game 1\n");
    const auto no_seed = run_tool({"seeds", "--", "--benchmark", "2"});
    EXPECT_EQ(no_seed.err, "tessmarin2048-records: the run's options need its --seed\n");
    const auto bad_option =
        run_tool({"seeds", "--", "--benchmark", "2", "--seed", "1", "--nodes", "0"});
    EXPECT_EQ(bad_option.status, 1);
    EXPECT_NE(bad_option.err.find("--nodes needs"), std::string::npos) << bad_option.err;
    const auto usage = run_tool({"merge"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, RECORDS_USAGE_TEXT);
}

}  // namespace
}  // namespace tessmarin
