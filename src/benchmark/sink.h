#pragma once

// What a benchmark run tells the writers of its output. The runner plays and
// emits what happened; each sink (the text report, the record) turns the
// events into its own format. A run emits, in this order: its start; for each
// game, every move played and then the game's end; the run's end.

#include <cstdint>

#include "benchmark/options.h"
#include "benchmark/stats.h"
#include "board/board.h"
#include "search/search.h"
#include "util/clock.h"
#include "util/error.h"

namespace tessmarin {

// A move played: the board searched, the search's result, and the board after
// the move and the new tile.
struct MovePlayed {
    std::uint64_t game;
    Board before;
    const SearchResult& result;
    Board after;
    const GameStats& stats;  // the game so far, this move counted
};

// A game over.
struct GameEnded {
    std::uint64_t game;
    std::uint64_t replay_seed;      // the --seed of a one-game run that plays it
    const GameStats& stats;         // the whole game
    const BenchmarkTotals& totals;  // the games so far, this one counted
};

// The run over: its totals and its wall time since its start was emitted.
struct RunEnded {
    const BenchmarkTotals& totals;
    MonoTime elapsed;
};

// A writer of the output of one run, whose options it is made with. Each call
// writes what its event means in the sink's format; a failure stops the run at
// once (what was written stays).
class BenchmarkSink {
  public:
    virtual ~BenchmarkSink() = default;
    virtual ModeStatus run_started() = 0;
    virtual ModeStatus move_played(const MovePlayed& move) = 0;
    virtual ModeStatus game_ended(const GameEnded& game) = 0;
    virtual ModeStatus run_ended(const RunEnded& run) = 0;
    // Closes the sink's files after its last event.
    virtual ModeStatus finish() = 0;
};

}  // namespace tessmarin
