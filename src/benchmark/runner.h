#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "benchmark/options.h"
#include "benchmark/report.h"
#include "benchmark/stats.h"
#include "board/board.h"
#include "board/tables.h"
#include "search/search.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// A game ends once its move counter exceeds this value.
inline constexpr std::uint64_t MOVE_CAP = 50'000;
// A progress line follows every 100th move of a game.
inline constexpr std::uint64_t PROGRESS_INTERVAL = 100;

// The move chooser a game consults; find_best_move outside of tests.
using MoveSearch =
    std::function<SearchResult(const EngineTables&, Board, std::optional<std::uint64_t>)>;

// The budget of one move under the run's budget mode: fixed, fast automatic,
// or none (the controller picks it from the position).
std::optional<std::uint64_t> move_budget(const BenchmarkConfig& config, Board board);

// Plays game `game` (1 for the first) to its end, emitting a progress line
// every 100 moves. Fails only when the output fails.
Expected<GameStats, ModeError> play_game(const EngineTables& tables, const BenchmarkConfig& config,
                                         std::uint64_t game, BenchmarkOutput& out,
                                         const MoveSearch& search);

// The whole run for a parsed configuration, writing to `stdout_fd` and the
// report file.
ModeStatus run_benchmark_to(const BenchmarkConfig& config, const EngineTables& tables,
                            int stdout_fd, const MoveSearch& search);

// Plays seeded games and reports how far they got. `args` is the whole
// command line, program path included.
ModeStatus run_benchmark(std::span<const std::string> args, const EngineTables& tables);

}  // namespace tessmarin
