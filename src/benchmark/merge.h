#pragma once

// One run from the records of its games played apart: a farm plays each game
// of a run as a one-game run of its own, anywhere, and the program that owns
// the formats puts them back together into the report and the record of the
// whole run.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "benchmark/options.h"
#include "benchmark/sink.h"
#include "benchmark/stats.h"
#include "util/clock.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// The options of the one-game run that plays game `game` of `run` alone: its
// seed, and with positions its position (--position).
BenchmarkConfig one_game_config(const BenchmarkConfig& run, std::uint64_t game);

// Which game of a run with `seed` the one-game run with `game_seed` plays
// (the inverse of replay_seed; SEED_GAMMA is odd, so it has one).
std::uint64_t game_of_seed(std::uint64_t seed, std::uint64_t game_seed);

// A game read from a one-game record.
struct RecordedGame {
    std::uint64_t game = 0;  // its number in the run
    GameStats stats;
};

// Reads `text`, the record of a one-game run, as a game of `run`: its run
// line must be the one the program writes for that game's run (the same
// program version and options), followed by its game line and the end line
// (move lines, if any, are skipped). The error names the first fault.
Expected<RecordedGame, std::string> read_game_record(std::string_view text,
                                                     const BenchmarkConfig& run);

// Tells `sinks` the run of `games` (in game order, numbered from 1 as they
// come) with the options of `run` but for their number, and `elapsed` as its
// wall time: what the program writes for the same games, but for their
// progress lines and move lines.
ModeStatus tell_merged_run(const BenchmarkConfig& run, std::span<const GameStats> games,
                           MonoTime elapsed, std::span<BenchmarkSink* const> sinks);

}  // namespace tessmarin
