#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "benchmark/options.h"
#include "benchmark/sink.h"
#include "benchmark/stats.h"
#include "board/board.h"
#include "board/tables.h"
#include "search/search.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// A game ends once its move counter exceeds this value.
inline constexpr std::uint64_t MOVE_CAP = 50'000;

// How a game chooses its moves: the search of the run's workspace, or in
// tests a stand-in. Takes the board and the move's time budget.
using MoveSearch =
    std::function<SearchResult(const EngineTables&, Board, std::optional<std::uint64_t>)>;

// The budget of one move under the run's budget mode: fixed, fast automatic,
// or none (the controller picks it from the position).
std::optional<std::uint64_t> move_budget(const BenchmarkConfig& config, Board board);

// Plays game `game` (1 for the first) to its end, telling `sinks` every move:
// from two random tiles until no move changes the board or the move counter
// passes MOVE_CAP; from a position (--positions), from its board until it
// holds the position's target too.
// Fails only when a sink fails.
Expected<GameStats, ModeError> play_game(const EngineTables& tables, const BenchmarkConfig& config,
                                         std::uint64_t game, std::span<BenchmarkSink* const> sinks,
                                         const MoveSearch& search);

// Called before each game, so that a search that keeps anything from one move
// to the next starts the game afresh.
using NewGame = std::function<void()>;

// The whole run for a parsed configuration, told to `sinks` in their order.
ModeStatus run_games(const BenchmarkConfig& config, const EngineTables& tables,
                     std::span<BenchmarkSink* const> sinks, const MoveSearch& search,
                     const NewGame& new_game = {});

// The run with the program's sinks: the text to `stdout_fd` and the report
// file, and the record file. The files are created first: if one cannot be,
// nothing is written.
ModeStatus run_benchmark_to(const BenchmarkConfig& config, const EngineTables& tables,
                            int stdout_fd, const MoveSearch& search, const NewGame& new_game = {});

// Plays seeded games and reports how far they got. `args` is the whole
// command line, program path included.
ModeStatus run_benchmark(std::span<const std::string> args, const EngineTables& tables);

}  // namespace tessmarin
