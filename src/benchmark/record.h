#pragma once

// The run as data (--record FILE): JSON Lines, one object a line, each line
// written and flushed as its event happens, so that a run killed part-way
// keeps every line already written. Numbers are exact integers (no rounded
// averages); docs/benchmark.md ("Records") describes every field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "benchmark/options.h"
#include "benchmark/sink.h"
#include "benchmark/stats.h"
#include "board/board.h"
#include "search/search.h"
#include "util/output_file.h"
#include "util/types.h"

namespace tessmarin {

// The version of the record's layout: it changes whenever a field changes
// meaning or goes away.
inline constexpr unsigned RECORD_SCHEMA = 1;

// The first line: the program and the run's options.
std::string run_record(const BenchmarkConfig& config);

// One line per move (with --record-moves): the board before the move, the
// move chosen and what its search did.
std::string move_record(std::uint64_t game, std::uint64_t move, Board before,
                        const SearchResult& result);

// One line per game. `seed` is the --seed of a one-game run that replays it.
// A game from a position (`position`, the one of stats.position) names it and
// says why it ended.
std::string game_record(std::uint64_t game, std::uint64_t seed, const GameStats& stats,
                        const StartPosition* position = nullptr);

// The name of a game's end in its game line: "target", "lost" or "move_cap".
std::string_view game_end_name(GameEnd end);

// The last line: the games played and the run's wall time.
std::string end_record(std::uint64_t games, u128 elapsed_us);

// The run as a record in `file`: the run line, a line per move when the
// options ask for them, a line per game and the end line, each flushed as it
// comes.
class RecordWriter final : public BenchmarkSink {
  public:
    RecordWriter(const BenchmarkConfig& config, OutputFile file)
        : file_(std::move(file)), config_(config) {}

    ModeStatus run_started() override;
    ModeStatus move_played(const MovePlayed& move) override;
    ModeStatus game_ended(const GameEnded& game) override;
    ModeStatus run_ended(const RunEnded& run) override;
    ModeStatus finish() override;

  private:
    std::optional<OutputFile> file_;
    BenchmarkConfig config_;
};

}  // namespace tessmarin
