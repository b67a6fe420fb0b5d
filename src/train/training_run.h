#pragma once

// A training run in its folder: games handed out to threads by number, a
// checkpoint as it goes (at every evaluation point, every few minutes and when
// asked to stop), and at each evaluation point the seeded games of the
// current network, appended to the learning curve.
//
// The folder holds state.bin (the checkpoint: train/checkpoint.h),
// network.ntn (the checkpoint's network as a network file) and curve.jsonl
// (one line per evaluation point).

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/tables.h"
#include "train/checkpoint.h"
#include "util/error.h"
#include "util/function_ref.h"

namespace tessmarin {

inline constexpr std::string_view STATE_FILE = "state.bin";
inline constexpr std::string_view NETWORK_FILE = "network.ntn";
inline constexpr std::string_view CURVE_FILE = "curve.jsonl";

// The evaluation tiles: 2048 (rank 11) to 32768 (rank 15).
inline constexpr Rank FIRST_CURVE_RANK = 11;
inline constexpr std::size_t CURVE_RANKS = 5;

// One point of the learning curve: the evaluation games after `games`
// training games.
struct CurvePoint {
    std::uint64_t games = 0;
    std::uint64_t moves = 0;  // training moves so far
    double seconds = 0.0;     // training time so far
    std::uint64_t eval_games = 0;
    std::array<std::uint64_t, CURVE_RANKS> reached{};  // games whose largest tile reached 2048...
    double mean_score = 0.0;
    double mean_moves = 0.0;
    std::uint64_t best_score = 0;
    // The games from the evaluation positions, target by target (ascending):
    // how many were played, how many reached their target, and their moves
    // (to the target or the loss: where few reach it, how long they last).
    struct PositionRate {
        Rank target = 0;
        std::uint64_t games = 0;
        std::uint64_t reached = 0;
        std::uint64_t moves = 0;
        double mean_moves() const {
            return games == 0 ? 0.0 : static_cast<double>(moves) / static_cast<double>(games);
        }
        friend bool operator==(const PositionRate&, const PositionRate&) = default;
    };
    std::vector<PositionRate> positions;
};

// The JSON Lines record of a point (docs/training.md).
std::string format_curve_line(const CurvePoint& point, const TrainingConfig& config);

// Plays the run's evaluation games with the network (1-ply greedy, nothing
// learned) on `threads` threads, and its games from the evaluation positions
// if it has any; the result does not depend on the count.
CurvePoint evaluate_network(const EngineTables& tables, const NTupleNetwork& network,
                            const TrainingConfig& config, unsigned threads);

// The games from the evaluation positions alone: game j plays position
// (j - 1) mod their count, its tiles from XorShift64(config.eval_seed ^
// POSITION_STREAM, j), until it holds its target or is lost.
inline constexpr std::uint64_t POSITION_STREAM = 0x706f736974696f6eULL;
std::vector<CurvePoint::PositionRate> evaluate_positions(const EngineTables& tables,
                                                         const NTupleNetwork& network,
                                                         const TrainingConfig& config,
                                                         unsigned threads);

// Whether training game `game` of a run starts from its pool: a draw of its
// own stream, XorShift64(seed ^ RESTART_STREAM, game), below the share; its
// next two draws pick the board (RestartPool::draw).
inline constexpr std::uint64_t RESTART_STREAM = 0x7265737461727473ULL;

struct RunLimits {
    std::uint64_t target_games = 0;  // stop after this many games in all
    unsigned threads = 1;
    double progress_seconds = 30.0;  // between two progress reports
    double save_seconds = 600.0;     // between two checkpoints without an evaluation
    // Evaluate before the first game even when games were played (a fork's
    // first point, under its own evaluation settings).
    bool evaluate_first = false;
};

// What the run tells its front end as it goes.
struct TrainingProgress {
    std::uint64_t games = 0;
    std::uint64_t target_games = 0;
    std::uint64_t moves = 0;
    double seconds = 0.0;           // training time in every session
    double moves_per_second = 0.0;  // since the last report
    double games_per_second = 0.0;
    unsigned open_stages = 1;  // of the network's stage count
    unsigned stages = 1;
};

struct TrainingEvents {
    FunctionRef<void(const TrainingProgress&)> progress;
    FunctionRef<void(const CurvePoint&)> evaluated;
    FunctionRef<void(const TrainingProgress&)> saved;
};

// Trains `state` until it has played limits.target_games games or `stop` is
// set (then it finishes the games under way and saves), writing the folder's
// files as it goes. Failures to write them end it.
ModeStatus run_training(const EngineTables& tables, TrainingState& state, const std::string& dir,
                        const RunLimits& limits, const std::atomic<bool>& stop,
                        const TrainingEvents& events);

}  // namespace tessmarin
