#pragma once

// A training run's state, as a checkpoint keeps it: the run's settings, the
// games played so far and the weights with what the learning rule keeps
// beside them, in full precision. Game g of a run draws its tiles from
// XorShift64(seed, g) alone, so the games played and the weights are all a
// run needs to go on exactly where it stopped (with one thread; with more,
// the interleaving of the threads' updates varies from run to run anyway).

#include <cstdint>
#include <string>
#include <vector>

#include "board/spawn_model.h"
#include "network/ntuple.h"
#include "train/restarts.h"
#include "train/td_learning.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// A late position of the evaluation, and the tile its games play for.
struct EvalPosition {
    Board board = 0;
    Rank target = 0;
    friend bool operator==(const EvalPosition&, const EvalPosition&) = default;
};

// What a run is, fixed when it starts.
struct TrainingConfig {
    NetworkShape shape;
    LearningRule rule;
    // The value of every afterstate before the first update (optimistic when
    // large): each weight starts at this over the feature count.
    float initial_value = 0.0f;
    float p2 = 0.9f;  // the chance of a new 2, as --p2
    std::uint64_t seed = 1;
    // The games between two evaluations (the learning curve's points).
    std::uint64_t checkpoint_games = 100000;
    // The seeded evaluation games at each point, and their seed.
    std::uint64_t eval_games = 500;
    std::uint64_t eval_seed = 2048;
    // Restarts (train/restarts.h): the share of the training games started
    // from the pool once it has boards, its milestones, and the boards it
    // keeps of each.
    float restart_share = 0.0f;
    std::vector<RankSet> restart_milestones;
    std::uint32_t pool_capacity = 0;
    // The rank from which the training games' moves are two-ply choices
    // (Learner::play_training_game), 0 for none.
    Rank two_ply_rank = 0;
    // At each point, beside the evaluation games, `eval_position_games`
    // games from these positions (game j from position (j - 1) mod their
    // count), each played until it holds its target or is lost.
    std::vector<EvalPosition> eval_positions;
    std::uint64_t eval_position_games = 0;

    SpawnModel spawn_model() const { return SpawnModel::with_p2(p2); }
    friend bool operator==(const TrainingConfig&, const TrainingConfig&) = default;
};

struct TrainingState {
    TrainingConfig config;
    std::uint64_t games = 0;         // games 1 to `games` are played and learned from
    std::uint64_t moves = 0;         // the moves of those games
    double seconds = 0.0;            // the time spent training them, in every session
    std::uint64_t target_games = 0;  // where the run was last asked to stop
    Learner learner;
    RestartPool pool;  // of config.restart_milestones
};

// A new run: every weight at config.initial_value over the feature count.
TrainingState new_training_state(const TrainingConfig& config);

// A run that goes on from `parent`'s games, weights and coherence sums with
// `config`: the parent's own, with other restarts, evaluation positions,
// seed or checkpoint interval, and possibly stages that the parent (of one
// stage) did not have, each opened as a copy of its stage. Its pool starts
// empty.
TrainingState fork_training_state(TrainingState parent, const TrainingConfig& config);

// The checkpoint file's bytes before its arrays (docs/training.md).
std::string encode_state_header(const TrainingState& state);

// Writes the checkpoint at `path` (replaced whole, never left half written).
ModeStatus save_training_state(const TrainingState& state, const std::string& path);

// Reads a checkpoint; the error says what is wrong with the file.
Expected<TrainingState, std::string> load_training_state(const std::string& path);

}  // namespace tessmarin
