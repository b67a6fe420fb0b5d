/*
 * Builds the record of a one-game run from made-up totals, using the record writers themselves,
 * and checks that it reads back as one game of a larger run. The seed ties the two together: a
 * record written alone calls its game number 1, so the reader has to recover the real number from
 * the seed.
 */
#include "benchmark/merge.h"

#include <gtest/gtest.h>

#include "benchmark/record.h"
#include "board/tile_generator.h"

namespace tessmarin {
namespace {

BenchmarkConfig run_of(std::uint64_t games, std::uint64_t seed) {
    BenchmarkConfig run;
    run.games = games;
    run.seed = seed;
    run.nodes = 3000;
    return run;
}

// The record a one-game run of game `game` of `run` writes.
std::string one_game_record(const BenchmarkConfig& run, std::uint64_t game, std::uint64_t moves) {
    GameStats stats;
    stats.moves = moves;
    stats.depth_sum = 3 * moves;
    stats.elapsed_us_sum = 10 * moves;
    stats.final_max_rank = 11;
    stats.final_board = 0xB21;  // 2048, 4 and 2 in the top row
    // The seed comes from this config, so the run line and the game line agree on it.
    const BenchmarkConfig one = one_game_config(run, game);
    return run_record(one) + game_record(1, one.seed, stats) + end_record(1, 99);
}

TEST(GameOfSeed, InvertsTheReplaySeed) {
    // The largest seed covers 64-bit wrap-around.
    for (const std::uint64_t seed : {0ULL, 7ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        for (const std::uint64_t game : {1ULL, 2ULL, 1000ULL, 0x123456789ULL}) {
            EXPECT_EQ(game_of_seed(seed, replay_seed(seed, game)), game);
        }
    }
}

TEST(ReadGameRecord, TakesTheGameOfItsSeed) {
    const BenchmarkConfig run = run_of(5, 42);
    // The game line says 1; the 4 expected below can only come from the seed. The depth sum is 3 *
    // 321 = 963.
    const auto game = read_game_record(one_game_record(run, 4, 321), run);
    ASSERT_TRUE(game) << game.error();
    EXPECT_EQ(game.value().game, 4u);
    EXPECT_EQ(game.value().stats.moves, 321u);
    EXPECT_EQ(game.value().stats.depth_sum, 963u);
    EXPECT_EQ(game.value().stats.final_max_rank, 11u);
    EXPECT_EQ(game.value().stats.final_board, 0xB21u);
}

// Each fault of a record that a farm can meet: it is refused, naming it.
TEST(ReadGameRecord, RefusesARecordThatIsNotAGameOfTheRun) {
    const BenchmarkConfig run = run_of(5, 42);
    const std::string good = one_game_record(run, 2, 100);
    // These offsets cut the three-line record after its run line and after its game line.
    const std::size_t run_end = good.find('\n') + 1;
    const std::size_t game_end = good.find('\n', run_end) + 1;
    BenchmarkConfig other = run;
    other.nodes = 4000;
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() - 1), "its last line is not complete"},
        {good.substr(0, game_end), "its game line or its end line is missing"},
        {good.substr(run_end), "its first line is not the run line"},
        {good + good.substr(game_end), "line 4 follows the end line"},
        {good.substr(0, run_end) + "{\"type\":\"game\",\n" + good.substr(run_end),
         "line 2 is not JSON (expected a member name at byte 15)"},
        {one_game_record(other, 2, 100),
         "its run line is not this run's (program version or options differ)"},
        {one_game_record(run_of(9, 42), 7, 100), "its seed is that of no game of this run"},
    };
    for (const auto& [text, message] : cases) {
        const auto game = read_game_record(text, run);
        ASSERT_FALSE(game) << message;
        EXPECT_EQ(game.error(), message);
    }
}

}  // namespace
}  // namespace tessmarin
