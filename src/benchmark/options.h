#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "benchmark/positions.h"
#include "benchmark/stats.h"
#include "board/evaluation.h"
#include "board/spawn_model.h"
#include "network/network_file.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// Games played when the command line gives no usable count.
inline constexpr std::uint64_t DEFAULT_GAMES = 20;

// The benchmark's settings, read from the command line.
struct BenchmarkConfig {
    std::uint64_t games = DEFAULT_GAMES;
    std::uint64_t seed = 0;                  // base seed of every game's generator
    std::optional<std::uint64_t> budget_ms;  // fixed budget per move; never 0
    bool fast_auto = false;                  // 10-60 ms per move, chosen from the position
    std::optional<std::string> output;       // report file
    // --record FILE: the run as JSON Lines (benchmark/record.h), with a line
    // per move too when `record_moves` (--record-moves).
    std::optional<std::string> record;
    bool record_moves = false;
    // Given by --p2: new tiles are 2s with this probability and 4s otherwise,
    // and the search expects the same. Absent: every new tile is a 2.
    std::optional<float> p2;
    // Given by --threads: threads every search runs on, 0 for one per core.
    // Absent: one, the single-threaded search.
    std::optional<unsigned> threads;
    // A budget in work (--nodes N, at least 1; --depth D, 3 to 10): every
    // move searches without a deadline, up to N chance nodes and to depth D,
    // and the time budget is not used.
    std::optional<std::uint64_t> nodes;
    std::optional<std::uint8_t> depth;
    // The strong search (--strong), with a table of this size (--hash MB).
    bool strong = false;
    std::optional<std::size_t> hash_mib;
    // The evaluation files (--eval FILE), every one given, and once read
    // (load_evaluation_of) what the last one holds, or the strong search's own
    // in the 2s-only game.
    std::vector<std::string> eval_files;
    std::optional<LoadedEvaluation> evaluation;
    // The network files (--net FILE), every one given, and once read
    // (load_network_of) the last one, which scores the leaves of every search
    // instead of an evaluation.
    std::vector<std::string> net_files;
    std::shared_ptr<const LoadedNetwork> network;
    // The positions the games start from (--positions FILE), every file given,
    // and once read (load_positions_of) those of the last; with --position K,
    // every game plays the K-th alone. Game g plays position (g - 1) mod N + 1
    // of the file's N otherwise, so that the first N games play each once,
    // the next N each again, and so on.
    std::vector<std::string> positions_files;
    std::optional<std::uint64_t> position;
    std::optional<LoadedPositions> positions;

    SpawnModel spawn() const { return p2 ? SpawnModel::with_p2(*p2) : SpawnModel{}; }
    // The position game `game` plays, from 1; none without --positions.
    std::optional<std::uint64_t> position_of_game(std::uint64_t game) const {
        if (!positions) return std::nullopt;
        if (position) return position;
        return (game - 1) % positions->positions.size() + 1;
    }
};

// The position a game started from (stats.position of a run with `config`),
// or none.
inline const StartPosition* position_of(const BenchmarkConfig& config, const GameStats& stats) {
    if (!config.positions || !stats.position || *stats.position == 0 ||
        *stats.position > config.positions->positions.size()) {
        return nullptr;
    }
    return &config.positions->positions[static_cast<std::size_t>(*stats.position - 1)];
}

// Whole seconds since 1970-01-01 UTC on the wall clock; 0 before that.
std::uint64_t wall_clock_seed();

// Reads the game count after the first "--benchmark" and the options from
// element 1 on, by the grammar of util/options.h. `default_seed` stands when
// no usable --seed is given. The count and the options --seed, --budget,
// --fast-auto and --output ignore an unusable value, as they always have;
// every other option refuses one, with an error that names the option and
// what it needs, so that a run never measures something else than it was
// asked to.
Expected<BenchmarkConfig, ModeError> parse_benchmark_args(std::span<const std::string> args,
                                                          std::uint64_t default_seed);

// Reads the evaluation files that `config` names, if any, into it: every one
// must be usable (the first that is not is the error), and the last is
// played. Without one, the strong search's 2s-only game takes its built-in
// evaluation.
ModeStatus load_evaluation_of(BenchmarkConfig& config);

// Reads the network files that `config` names, if any, into it: every one
// must be usable, and the last one is played.
ModeStatus load_network_of(BenchmarkConfig& config);

// Reads the positions files that `config` names, if any, into it: every one
// must be usable, and the last is played. Each of its positions must be of
// the run's rule (its p2 that of --p2, or 1 without it), and --position K
// within its count.
ModeStatus load_positions_of(BenchmarkConfig& config);

// The same with the wall clock, read once, as the default seed.
Expected<BenchmarkConfig, ModeError> parse_benchmark_args(std::span<const std::string> args);

}  // namespace tessmarin
