#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/moves.h"
#include "network/network_file.h"
#include "network/tuple_sets.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "train/checkpoint.h"
#include "train/td_learning.h"
#include "train/training_run.h"

namespace tessmarin {
namespace {

// A row of tiles (values, 0 for empty) as the top row of a board.
Board top_row(unsigned a, unsigned b, unsigned c, unsigned d) {
    const auto rank = [](unsigned v) {
        return v == 0 ? Board{0} : static_cast<Board>(std::countr_zero(v));
    };
    return rank(a) | (rank(b) << 4) | (rank(c) << 8) | (rank(d) << 12);
}

TEST(MergeReward, IsTheSumOfTheTilesTheMoveMakes) {
    const struct {
        Board before;
        Direction dir;
        std::uint32_t reward;
    } cases[] = {
        {top_row(2, 2, 4, 4), Direction::Left, 4 + 8},
        {top_row(2, 2, 2, 0), Direction::Right, 4},
        {top_row(2, 0, 4, 8), Direction::Left, 0},
        {top_row(1024, 1024, 0, 0), Direction::Left, 2048},
        {top_row(16384, 16384, 2, 2), Direction::Left, 32768 + 4},
        {top_row(2, 2, 2, 2) | (top_row(2, 2, 2, 2) << 16), Direction::Up, 4 * 4},
    };
    for (const auto& c : cases) {
        const Board after = apply_move(testing::tables(), c.before, c.dir);
        EXPECT_EQ(merge_reward(c.before, after), c.reward) << std::hex << c.before;
    }
}

TrainingConfig small_config() {
    TrainingConfig config;
    config.shape = NetworkShape{*named_tuple_set("4x5"), {}};
    config.p2 = 0.9f;
    config.seed = 5;
    config.checkpoint_games = 20;
    config.eval_games = 10;
    return config;
}

void train(TrainingState& state, const std::string& dir, std::uint64_t games, unsigned threads) {
    const std::atomic<bool> stop{false};
    RunLimits limits;
    limits.target_games = games;
    limits.threads = threads;
    const auto ignore = [](const auto&) {};
    const ModeStatus status = run_training(testing::tables(), state, dir, limits, stop,
                                           TrainingEvents{ignore, ignore, ignore});
    ASSERT_TRUE(status);
}

TEST(Training, ValuesMoveTowardTheRewardsToCome) {
    // An afterstate early in a game: rewards worth thousands are still to
    // come, so a network that starts at 0 learns to value it higher, and one
    // that starts far above any game's score learns to value it lower.
    const Board early = top_row(4, 2, 0, 0) | (top_row(2, 0, 0, 0) << 16);
    for (const float start : {0.0f, 1'000'000.0f}) {
        TrainingConfig config = small_config();
        config.initial_value = start;
        TrainingState state = new_training_state(config);
        const float before = state.learner.network().value(early);
        EXPECT_NEAR(before, start, 1e-6 * start);
        for (std::uint64_t game = 1; game <= 100; ++game) {
            XorShift64 rng(config.seed, game);
            state.learner.play_training_game(testing::tables(), config.spawn_model(), rng);
        }
        const float after = state.learner.network().value(early);
        if (start == 0.0f) {
            EXPECT_GT(after, 1000.0f);
        } else {
            EXPECT_LT(after, start - 1000.0f);
        }
    }
}

std::vector<float> weights_of(const TrainingState& state) {
    const NTupleNetwork& network = state.learner.network();
    return {network.weights(), network.weights() + network.weight_count()};
}

// The curve's lines without their time, which differs from run to run.
std::vector<std::string> timeless_curve(const std::string& dir) {
    std::vector<std::string> lines;
    std::string text = testing::read_file(dir + "/" + std::string(CURVE_FILE));
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        const std::size_t seconds = line.find(",\"seconds\":");
        line.erase(seconds, line.find(',', seconds + 1) - seconds);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(Training, OneThreadResumesExactlyWhereTheCheckpointLeftOff) {
    for (const bool coherence : {false, true}) {
        TrainingConfig config = small_config();
        config.rule.coherence = coherence;
        config.rule.alpha = coherence ? 1.0f : 0.1f;
        // With coherence, a second stage from the first 64 on, which opens
        // at the first checkpoint.
        if (coherence) config.shape.stage_ranks = {6};
        // One run straight to 50 games, another stopped at 30 and resumed
        // from its files to 50.
        testing::TempDir straight;
        TrainingState a = new_training_state(config);
        train(a, straight.path(), 50, 1);

        testing::TempDir resumed;
        TrainingState b = new_training_state(config);
        train(b, resumed.path(), 30, 1);
        auto loaded = load_training_state(resumed.path() + "/" + std::string(STATE_FILE));
        ASSERT_TRUE(loaded) << loaded.error();
        TrainingState& c = loaded.value();
        EXPECT_EQ(c.games, 30u);
        EXPECT_EQ(c.config, config);
        EXPECT_EQ(weights_of(c), weights_of(b));
        train(c, resumed.path(), 50, 1);

        EXPECT_EQ(c.games, 50u);
        EXPECT_EQ(c.moves, a.moves);
        EXPECT_EQ(c.learner.network().open_stages(), coherence ? 2u : 1u);
        EXPECT_TRUE(weights_of(c) == weights_of(a)) << "coherence " << coherence;
        if (coherence) {
            const std::size_t n = 2 * a.learner.network().weight_count();
            EXPECT_EQ(std::memcmp(a.learner.coherence(), c.learner.coherence(), n * sizeof(float)),
                      0);
        }
        EXPECT_EQ(timeless_curve(resumed.path()), timeless_curve(straight.path()));
        EXPECT_EQ(testing::read_file(resumed.path() + "/" + std::string(NETWORK_FILE)),
                  testing::read_file(straight.path() + "/" + std::string(NETWORK_FILE)));
    }
}

TEST(Training, FourThreadsPlayEveryGameOnceAndEvaluateAlike) {
    TrainingConfig config = small_config();
    config.shape.stage_ranks = {9};
    testing::TempDir dir;
    TrainingState state = new_training_state(config);
    train(state, dir.path(), 60, 4);
    EXPECT_EQ(state.games, 60u);
    EXPECT_EQ(timeless_curve(dir.path()).size(), 4u);  // at 0, 20, 40 and 60 games
    // The evaluation games are the same whatever the thread count.
    const auto loaded = load_network(dir.path() + "/" + std::string(NETWORK_FILE));
    ASSERT_TRUE(loaded);
    const CurvePoint one = evaluate_network(testing::tables(), loaded.value().network, config, 1);
    const CurvePoint four = evaluate_network(testing::tables(), loaded.value().network, config, 4);
    EXPECT_EQ(format_curve_line(one, config), format_curve_line(four, config));
}

TEST(Training, AStageOpensWithACopyOfTheStageBelow) {
    TrainingConfig config = small_config();
    config.shape.stage_ranks = {6};
    config.rule = LearningRule{1.0f, true};
    TrainingState state = new_training_state(config);
    Learner& learner = state.learner;
    EXPECT_EQ(learner.network().open_stages(), 1u);
    EXPECT_EQ(decode_network(encode_network(learner.network())).value().stage_count(), 1u);
    // A game reaches 64: until the stage opens, its boards learn in stage 0.
    XorShift64 rng(config.seed, 1);
    learner.play_training_game(testing::tables(), config.spawn_model(), rng);
    ASSERT_TRUE(learner.next_stage_reached());
    const std::size_t n = learner.network().stage_size();
    const float* stage0 = learner.network().stage_weights(0);
    const float* stage1 = learner.network().stage_weights(1);
    const float* sums0 = learner.coherence();
    const float* sums1 = learner.coherence() + 2 * n;
    EXPECT_TRUE(std::all_of(stage1, stage1 + n, [](float w) { return w == 0.0f; }));
    EXPECT_TRUE(std::all_of(sums1, sums1 + 2 * n, [](float w) { return w == 0.0f; }));
    learner.open_next_stage();
    EXPECT_EQ(learner.network().open_stages(), 2u);
    EXPECT_FALSE(learner.next_stage_reached());
    EXPECT_TRUE(std::equal(stage0, stage0 + n, stage1));
    EXPECT_TRUE(std::equal(sums0, sums0 + 2 * n, sums1));
    EXPECT_EQ(decode_network(encode_network(learner.network())).value().shape(), config.shape);
}

TEST(Training, CheckpointRefusesAFileThatIsNotOne) {
    testing::TempDir dir;
    TrainingState state = new_training_state(small_config());
    const std::string path = dir.path() + "/" + std::string(STATE_FILE);
    ASSERT_TRUE(save_training_state(state, path));
    const std::string good = testing::read_file(path);
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"other", "TMNTUPLE", "not a training checkpoint"},
        {"cut", good.substr(0, good.size() - 100), "the file ends too early (truncated?)"},
        {"longer", good + "x", "it has bytes after the weights"},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto loaded = load_training_state(path);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), path + ": " + c.message);
    }
}

}  // namespace
}  // namespace tessmarin
