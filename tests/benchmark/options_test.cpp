/*
 * Feeds argument lists to parse_benchmark_args and compares the BenchmarkConfig or the error that
 * comes back with the expected one. The options fall into two groups: a missing or unusable value
 * for --seed, --budget or --output leaves the earlier value or the default standing, while for
 * --p2, --threads, --nodes, --depth or --record it ends parsing with an error. Element 0 of a list
 * is the program path, which may hold the mode word but is not read as an option. Most tests pass
 * the clock in as a number, so the default seed is predictable; the last one reads the real clock.
 */
#include "benchmark/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessmarin {
namespace {

struct ArgsCase {
    std::vector<std::string> args;  // after the program path
    // Expected to be 20 when the count is missing or unusable, which includes the 21-digit row
    // that does not fit in 64 bits. 0 is a usable count and stays 0.
    std::uint64_t games;
    std::uint64_t seed;
    // Zero is not a usable budget, so --budget 0 leaves the option unset, or leaves 50 standing
    // when 50 came first.
    std::optional<std::uint64_t> budget_ms;
    bool fast_auto;
    // An empty string given to --output is a real value and differs from nullopt, which means no
    // value was there to take.
    std::optional<std::string> output;
};

TEST(ParseBenchmarkArgs, Table) {
    // Passed as the clock argument, so a row that expects CLOCK shows that no usable --seed was
    // found.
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
        // value() is taken without a check because the rows of this table are lists that must
        // parse; refused lists have their own test below.
        const BenchmarkConfig config = parse_benchmark_args(args, CLOCK).value();
        std::string where;
        // The rows have no names, so a failed check prints the arguments joined by spaces to show
        // which row it was.
        for (const auto& a : c.args) where += a + " ";
        EXPECT_EQ(config.games, c.games) << where;
        EXPECT_EQ(config.seed, c.seed) << where;
        EXPECT_EQ(config.budget_ms, c.budget_ms) << where;
        EXPECT_EQ(config.fast_auto, c.fast_auto) << where;
        EXPECT_EQ(config.output, c.output) << where;
    }
}

BenchmarkConfig parsed(std::vector<std::string> args, std::uint64_t clock = 1) {
    // The callers list only what follows the program path, so element 0 has to be added here or
    // the first argument would be skipped as an option.
    args.insert(args.begin(), "prog");
    auto config = parse_benchmark_args(args, clock);
    EXPECT_TRUE(config) << args.back();
    // EXPECT_TRUE does not stop the test, so a refused list yields a default config and the
    // caller's remaining checks still run.
    return config ? config.value() : BenchmarkConfig{};
}

// The options beyond the original four take their values, the last one given
// winning; the work budget's nodes from 1 and depths from 3 to 10.
TEST(ParseBenchmarkArgs, LaterOptionsTakeUsableValues) {
    EXPECT_EQ(parsed({"--benchmark", "1"}).p2, std::nullopt);
    // The expected value needs the f suffix: p2 is held as a float, and 0.9 as a double is a
    // different number.
    EXPECT_EQ(parsed({"--benchmark", "1", "--p2", "0.9"}).p2, 0.9f);
    EXPECT_EQ(parsed({"--benchmark", "1", "--p2", "+1E0"}).p2, 1.0f);
    // Negative zero compares equal to 0.0f, so this checks that the later value wins and lies in
    // range, not which sign is stored.
    EXPECT_EQ(parsed({"--benchmark", "1", "--p2", "0.5", "--p2", "-0"}).p2, 0.0f);
    EXPECT_EQ(parsed({"--benchmark", "1"}).threads, std::nullopt);
    // 0 is kept as given, which keeps it distinct from the nullopt of an absent option.
    EXPECT_EQ(parsed({"--benchmark", "1", "--threads", "0"}).threads, 0u);
    EXPECT_EQ(parsed({"--benchmark", "1", "--threads", "3", "--threads", "+256"}).threads, 256u);
    EXPECT_EQ(parsed({"--benchmark", "1", "--nodes", "1"}).nodes, 1u);
    // The largest 64-bit number is still accepted; one more, 18446744073709551616, is refused in
    // the next test.
    EXPECT_EQ(parsed({"--benchmark", "1", "--nodes", "+18446744073709551615"}).nodes, UINT64_MAX);
    const BenchmarkConfig both = parsed({"--benchmark", "1", "--depth", "10", "--nodes", "7"});
    EXPECT_EQ(both.nodes, 7u);
    EXPECT_EQ(both.depth, 10u);
    EXPECT_EQ(parsed({"--benchmark", "1", "--depth", "3"}).depth, 3u);
    // --record-moves needs --record but may come before it, so whether the pair is complete can
    // only be judged once the whole list has been read.
    const BenchmarkConfig record =
        parsed({"--benchmark", "1", "--record-moves", "--record", "--fast-auto"});
    EXPECT_EQ(record.record, "--fast-auto");  // any element after it is its value
    EXPECT_TRUE(record.record_moves);
    EXPECT_FALSE(record.fast_auto);
}

// An unusable value of one of them ends the run before it starts, with an
// error that names the option and what it needs, even when a usable one
// comes first or later.
TEST(ParseBenchmarkArgs, LaterOptionsRefuseUnusableValues) {
    const std::string threads = "a number of threads from 0 (one per core) to 256";
    const std::string nodes = "a number of chance nodes from 1 to 18446744073709551615";
    // Each pair holds the options put after "--benchmark 1" and the full message expected. In the
    // row with --depth --nodes 5, --depth takes "--nodes" as its value, so the error names
    // --depth.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--p2", "nan"}, "--p2 needs a probability of a new 2 from 0 to 1"},
        {{"--p2", "1.5"}, "--p2 needs a probability of a new 2 from 0 to 1"},
        {{"--p2", "0.5", "--p2", "0,9"}, "--p2 needs a probability of a new 2 from 0 to 1"},
        {{"--p2"}, "--p2 needs a probability of a new 2 from 0 to 1"},
        {{"--threads", "257"}, "--threads needs " + threads},
        {{"--threads", "x", "--threads", "2"}, "--threads needs " + threads},
        {{"--threads", "1.5"}, "--threads needs " + threads},
        {{"--nodes", "0"}, "--nodes needs " + nodes},
        {{"--nodes", "4M"}, "--nodes needs " + nodes},
        {{"--nodes", "18446744073709551616"}, "--nodes needs " + nodes},
        {{"--depth", "2"}, "--depth needs a depth from 3 to 10"},
        {{"--depth", "11"}, "--depth needs a depth from 3 to 10"},
        {{"--depth", "--nodes", "5"}, "--depth needs a depth from 3 to 10"},
        {{"--record"}, "--record needs a file name"},
        {{"--record-moves"}, "--record-moves needs --record FILE"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args = {"prog", "--benchmark", "1"};
        args.insert(args.end(), options.begin(), options.end());
        const auto config = parse_benchmark_args(args, 1);
        // Stops here if the list was accepted, since there would then be no error to compare.
        ASSERT_FALSE(config) << options.front();
        // The inner parentheses keep the comma between the braces from splitting the macro's
        // arguments; braces alone do not protect it from the preprocessor.
        EXPECT_EQ(config.error(), ModeError{(PlainError{"InvalidInput", message})});
    }
}

TEST(ParseBenchmarkArgs, ProgramPathIsNoOptionButCanHoldTheModeWord) {
    const std::vector<std::string> args = {"--benchmark", "6", "--fast-auto"};
    const BenchmarkConfig config = parse_benchmark_args(args, 1).value();
    EXPECT_EQ(config.games, 6u);
    EXPECT_TRUE(config.fast_auto);
    // The clock is 1 and the list says 5, so a seed of 1 can only be the default.
    const std::vector<std::string> seed_first = {"--seed", "5", "--benchmark", "1"};
    EXPECT_EQ(parse_benchmark_args(seed_first, 1).value().seed, 1u);  // element 0 is not scanned
}

TEST(ParseBenchmarkArgs, DefaultSeedComesFromTheWallClock) {
    const std::vector<std::string> args = {"prog", "--benchmark", "1"};
    // The clock may tick while parsing runs, so the seed is held between two readings instead of
    // being compared with one.
    const std::uint64_t before = wall_clock_seed();
    const std::uint64_t seed = parse_benchmark_args(args).value().seed;
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, wall_clock_seed());
    // Without this bound, a wall_clock_seed that returned a constant such as 0 would pass both
    // comparisons above.
    EXPECT_GT(before, 1600000000u);
}

}  // namespace
}  // namespace tessmarin
