/*
 * Compares the JSON lines built by run_record, move_record, game_record and end_record with exact
 * expected text, so key order, null for unset options and the closing newline are all fixed. The
 * inputs are filled in by hand and no game is played.
 */
#include "benchmark/record.h"

#include <gtest/gtest.h>

namespace tessmarin {
namespace {

// The version comes in through the TESSMARIN_VERSION macro, joined at compile time, so the
// expected text follows a version change.
const std::string PROGRAM =
    "{\"type\":\"run\",\"schema\":1,\"program\":\"Tessmarin2048 Vask "
    "Solver\",\"version\":\"" TESSMARIN_VERSION "\",";

TEST(Record, RunLineNamesEveryOption) {
    // Only games and seed are set: the unset options are written as null, except threads, which is
    // written as 1.
    BenchmarkConfig plain;
    plain.games = 20;
    plain.seed = 7;
    BenchmarkConfig full = plain;
    full.budget_ms = 50;
    full.fast_auto = true;
    full.p2 = 0.75f;
    full.threads = 4;
    full.nodes = 123;
    full.depth = 6;
    EXPECT_EQ(run_record(plain),
              PROGRAM +
                  "\"games\":20,\"seed\":7,\"p2\":null,\"budget_ms\":null,"
                  "\"fast_auto\":false,\"nodes\":null,\"depth\":null,\"threads\":1}\n");
    EXPECT_EQ(run_record(full),
              PROGRAM +
                  "\"games\":20,\"seed\":7,\"p2\":0.75,\"budget_ms\":50,"
                  "\"fast_auto\":true,\"nodes\":123,\"depth\":6,\"threads\":4}\n");
    // The shortest decimal that reads back as the float the search uses.
    full.p2 = 0.9f;
    EXPECT_NE(run_record(full).find("\"p2\":0.9,"), std::string::npos);
    full.p2 = 1.0f / 3.0f;
    EXPECT_NE(run_record(full).find("\"p2\":0.33333334,"), std::string::npos);
}

TEST(Record, MoveGameAndEndLines) {
    const Board board = 0x1000'0000'0000'00F2ULL;  // 4 in cell 0, 32768 in cell 1, 2 in cell 15
    SearchResult result;
    result.best_move = Direction::Left;
    result.depth = 7;
    result.nodes = 123456789012ULL;
    result.tt_hits = 42;
    // Needs more than 64 bits: 2^64 + 5 must print in full as 18446744073709551621, not wrap to 5.
    result.elapsed_us = (u128{1} << 64) + 5;
    EXPECT_EQ(move_record(3, 17, board, result),
              "{\"type\":\"move\",\"game\":3,\"move\":17,"
              "\"board\":[4,32768,0,0,0,0,0,0,0,0,0,0,0,0,0,2],\"direction\":\"LEFT\","
              "\"depth\":7,\"nodes\":123456789012,\"tt_hits\":42,"
              "\"elapsed_us\":18446744073709551621}\n");
    GameStats stats;
    stats.moves = 900;
    stats.depth_sum = 4500;
    stats.elapsed_us_sum = 1234567;
    // A rank is the power of two of its tile, so 15 gives the max_tile 2^15 = 32768.
    stats.final_max_rank = 15;
    stats.final_board = board;
    EXPECT_EQ(game_record(2, 18446744073709551615ULL, stats),
              "{\"type\":\"game\",\"game\":2,\"seed\":18446744073709551615,\"moves\":900,"
              "\"max_tile\":32768,\"board\":[4,32768,0,0,0,0,0,0,0,0,0,0,0,0,0,2],"
              "\"depth_sum\":4500,\"elapsed_us\":1234567}\n");
    EXPECT_EQ(end_record(0, 12), "{\"type\":\"end\",\"games\":0,\"elapsed_us\":12}\n");
}

}  // namespace
}  // namespace tessmarin
