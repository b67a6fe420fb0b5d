#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "benchmark/options.h"
#include "benchmark/stats.h"
#include "search/clock.h"
#include "util/error.h"
#include "util/expected.h"
#include "util/output.h"
#include "util/output_file.h"

namespace tessmarin {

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

// The line written when a game ends; `totals` already count that game.
std::string game_line(std::uint64_t game, std::uint64_t games, const GameStats& stats,
                      const BenchmarkTotals& totals);

// The closing block: thresholds, averages and the run's wall time.
std::string result_block_text(const BenchmarkConfig& config, const BenchmarkTotals& totals,
                              double seconds);

// Seconds from `start` to `end` as whole seconds plus nanoseconds.
double seconds_between(MonoTime start, MonoTime end);

// Where all benchmark text goes: standard output (or another descriptor) and
// the report file, each piece flushed to both before the run goes on; and the
// record's lines to the record file, each flushed as it comes.
class BenchmarkOutput {
  public:
    BenchmarkOutput(int stdout_fd, std::optional<OutputFile> report,
                    std::optional<OutputFile> record = std::nullopt);

    ModeStatus emit_text(std::string_view text);
    // A line of the record; nothing without a record file.
    ModeStatus emit_record(std::string_view line);
    bool recording() const { return record_.has_value(); }
    // Closes the report and record files after the last piece of text.
    ModeStatus finish();

  private:
    OutputBuffer stdout_;
    std::optional<OutputFile> report_;
    std::optional<OutputFile> record_;
};

}  // namespace tessmarin
