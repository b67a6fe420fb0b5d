#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "benchmark/options.h"
#include "benchmark/sink.h"
#include "benchmark/stats.h"
#include "util/clock.h"
#include "util/error.h"
#include "util/expected.h"
#include "util/output.h"
#include "util/output_file.h"

namespace tessmarin {

// A progress line follows every 100th move of a game.
inline constexpr std::uint64_t PROGRESS_INTERVAL = 100;

// "50 ms", "AUTO FAST (10-60 ms)" or "AUTO FULL".
std::string budget_label(const BenchmarkConfig& config);

// "2 only (100%)", or the chances of a 2 and a 4 given by --p2, such as
// "2 90% / 4 10%".
std::string spawn_label(const BenchmarkConfig& config);

// The lines written before the first game: two, and a third naming the
// threads of every search when there are two or more (`config.threads`
// holds the count the search runs on, 0 already resolved).
std::string header_text(const BenchmarkConfig& config);

// The line written after every 100th move of a game; `max_rank` is the
// board's largest tile after the spawn.
std::string progress_line(std::uint64_t game, std::uint64_t games, std::uint64_t moves,
                          Rank max_rank, std::uint64_t depth_sum, u128 elapsed_us_sum);

// The line written when a game ends; `totals` already count that game. A game
// from a position (`position`, the one of stats.position) says how it ended.
std::string game_line(std::uint64_t game, std::uint64_t games, const GameStats& stats,
                      const BenchmarkTotals& totals, const StartPosition* position = nullptr);

// The closing block: thresholds, averages and the run's wall time.
std::string result_block_text(const BenchmarkConfig& config, const BenchmarkTotals& totals,
                              double seconds);

// Seconds from `start` to `end` as whole seconds plus nanoseconds.
double seconds_between(MonoTime start, MonoTime end);

// The run as text: the header, a progress line every 100 moves of a game, a
// line per game and the result block, each piece written to standard output
// (or another descriptor) and to the report file, and flushed to both before
// the run goes on.
class TextReport final : public BenchmarkSink {
  public:
    TextReport(const BenchmarkConfig& config, int stdout_fd, std::optional<OutputFile> report);

    ModeStatus run_started() override;
    ModeStatus move_played(const MovePlayed& move) override;
    ModeStatus game_ended(const GameEnded& game) override;
    ModeStatus run_ended(const RunEnded& run) override;
    ModeStatus finish() override;

    // Writes `text` to standard output and the report file, flushing both.
    ModeStatus emit_text(std::string_view text);

  private:
    OutputBuffer stdout_;
    std::optional<OutputFile> report_;
    BenchmarkConfig config_;
};

}  // namespace tessmarin
