#include "benchmark/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessmarin {
namespace {

struct ArgsCase {
    std::vector<std::string> args;  // after the program path
    std::uint64_t games;
    std::uint64_t seed;
    std::optional<std::uint64_t> budget_ms;
    bool fast_auto;
    std::optional<std::string> output;
};

TEST(ParseBenchmarkArgs, Table) {
    constexpr std::uint64_t CLOCK = 1700000000;
    const std::optional<std::uint64_t> none;
    const ArgsCase cases[] = {
        {{"--benchmark"}, 20, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "abc"}, 20, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "-5"}, 20, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "+"}, 20, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "123456789012345678901"}, 20, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "+5"}, 5, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "0"}, 0, CLOCK, none, false, std::nullopt},
        // Only the first --benchmark gives the count.
        {{"--benchmark", "3", "--benchmark", "9"}, 3, CLOCK, none, false, std::nullopt},
        {{"x", "--benchmark", "4"}, 4, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "1", "--seed", "5", "--seed", "7"}, 1, 7, none, false, std::nullopt},
        {{"--benchmark", "1", "--seed", "x"}, 1, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "1", "--seed", "5", "--seed", "x"}, 1, 5, none, false, std::nullopt},
        {{"--benchmark", "1", "--seed"}, 1, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "1", "--budget", "0"}, 1, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "1", "--budget", "50", "--budget", "0"},
         1,
         CLOCK,
         50,
         false,
         std::nullopt},
        {{"--benchmark", "1", "--budget", "5", "--fast-auto"}, 1, CLOCK, 5, true, std::nullopt},
        {{"--fast-auto", "--benchmark", "2"}, 2, CLOCK, none, true, std::nullopt},
        {{"--benchmark", "1", "--output"}, 1, CLOCK, none, false, std::nullopt},
        {{"--benchmark", "1", "--output", ""}, 1, CLOCK, none, false, ""},
        {{"--benchmark", "1", "--output", "a.txt", "--output", "b.txt"},
         1,
         CLOCK,
         none,
         false,
         "b.txt"},
        // A value taken by an option is never read as an option.
        {{"--benchmark", "1", "--output", "--fast-auto"}, 1, CLOCK, none, false, "--fast-auto"},
        {{"--benchmark", "1", "--seed", "--budget", "5"}, 1, CLOCK, none, false, std::nullopt},
        // The count is not consumed: an option standing there is still read.
        {{"--benchmark", "--budget", "9"}, 20, CLOCK, 9, false, std::nullopt},
        {{"--benchmark", "2", "--SEED", "5", "--budget=5"}, 2, CLOCK, none, false, std::nullopt},
    };
    for (const ArgsCase& c : cases) {
        std::vector<std::string> args = {"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BenchmarkConfig config = parse_benchmark_args(args, CLOCK);
        std::string where;
        for (const auto& a : c.args) where += a + " ";
        EXPECT_EQ(config.games, c.games) << where;
        EXPECT_EQ(config.seed, c.seed) << where;
        EXPECT_EQ(config.budget_ms, c.budget_ms) << where;
        EXPECT_EQ(config.fast_auto, c.fast_auto) << where;
        EXPECT_EQ(config.output, c.output) << where;
    }
}

TEST(ParseBenchmarkArgs, P2TakesAProbabilityAndIgnoresAnythingElse) {
    const std::pair<std::vector<std::string>, std::optional<float>> cases[] = {
        {{"--benchmark", "1"}, std::nullopt},
        {{"--benchmark", "1", "--p2", "0.9"}, 0.9f},
        {{"--benchmark", "1", "--p2", "+1E0"}, 1.0f},
        {{"--benchmark", "1", "--p2", "-0"}, 0.0f},
        {{"--benchmark", "1", "--p2", "0.5", "--p2", "7"}, 0.5f},
        {{"--benchmark", "1", "--p2", "nan"}, std::nullopt},
        {{"--benchmark", "1", "--p2", "1.5"}, std::nullopt},
        {{"--benchmark", "1", "--p2", "0,9"}, std::nullopt},
        {{"--benchmark", "1", "--p2"}, std::nullopt},
    };
    for (const auto& [args, p2] : cases) {
        std::vector<std::string> all = {"prog"};
        all.insert(all.end(), args.begin(), args.end());
        const BenchmarkConfig config = parse_benchmark_args(all, 1);
        EXPECT_EQ(config.p2, p2) << all.back();
    }
}

TEST(ParseBenchmarkArgs, ThreadsTakeACountUpTo256AndIgnoreAnythingElse) {
    const std::pair<std::vector<std::string>, std::optional<unsigned>> cases[] = {
        {{"--benchmark", "1"}, std::nullopt},
        {{"--benchmark", "1", "--threads", "2"}, 2u},
        {{"--benchmark", "1", "--threads", "0"}, 0u},
        {{"--benchmark", "1", "--threads", "+256"}, 256u},
        {{"--benchmark", "1", "--threads", "3", "--threads", "x"}, 3u},
        {{"--benchmark", "1", "--threads", "257"}, std::nullopt},
        {{"--benchmark", "1", "--threads", "-1"}, std::nullopt},
        {{"--benchmark", "1", "--threads", "1.5"}, std::nullopt},
        {{"--benchmark", "1", "--threads"}, std::nullopt},
    };
    for (const auto& [args, threads] : cases) {
        std::vector<std::string> all = {"prog"};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(parse_benchmark_args(all, 1).threads, threads) << all.back();
    }
}

TEST(ParseBenchmarkArgs, WorkBudgetTakesNodesFrom1AndDepthsFrom3To10) {
    using Work = std::pair<std::optional<std::uint64_t>, std::optional<unsigned>>;
    const std::pair<std::vector<std::string>, Work> cases[] = {
        {{"--benchmark", "1"}, {}},
        {{"--benchmark", "1", "--nodes", "1"}, {1u, {}}},
        {{"--benchmark", "1", "--nodes", "+18446744073709551615"}, {UINT64_MAX, {}}},
        {{"--benchmark", "1", "--nodes", "5", "--nodes", "0"}, {5u, {}}},
        {{"--benchmark", "1", "--nodes", "x"}, {}},
        {{"--benchmark", "1", "--nodes"}, {}},
        {{"--benchmark", "1", "--depth", "3"}, {{}, 3u}},
        {{"--benchmark", "1", "--depth", "10", "--nodes", "7"}, {7u, 10u}},
        {{"--benchmark", "1", "--depth", "2"}, {}},
        {{"--benchmark", "1", "--depth", "11"}, {}},
        {{"--benchmark", "1", "--depth", "6", "--depth", "-1"}, {{}, 6u}},
    };
    for (const auto& [args, work] : cases) {
        std::vector<std::string> all = {"prog"};
        all.insert(all.end(), args.begin(), args.end());
        const BenchmarkConfig config = parse_benchmark_args(all, 1);
        EXPECT_EQ(config.nodes, work.first) << all.back();
        const std::optional<unsigned> depth =
            config.depth ? std::optional<unsigned>(*config.depth) : std::nullopt;
        EXPECT_EQ(depth, work.second) << all.back();
    }
}

TEST(ParseBenchmarkArgs, ProgramPathIsNoOptionButCanHoldTheModeWord) {
    const std::vector<std::string> args = {"--benchmark", "6", "--fast-auto"};
    const BenchmarkConfig config = parse_benchmark_args(args, 1);
    EXPECT_EQ(config.games, 6u);
    EXPECT_TRUE(config.fast_auto);
    const std::vector<std::string> seed_first = {"--seed", "5", "--benchmark", "1"};
    EXPECT_EQ(parse_benchmark_args(seed_first, 1).seed, 1u);  // element 0 is not scanned
}

TEST(ParseBenchmarkArgs, DefaultSeedComesFromTheWallClock) {
    const std::vector<std::string> args = {"prog", "--benchmark", "1"};
    const std::uint64_t before = wall_clock_seed();
    const std::uint64_t seed = parse_benchmark_args(args).seed;
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, wall_clock_seed());
    EXPECT_GT(before, 1600000000u);
}

}  // namespace
}  // namespace tessmarin
