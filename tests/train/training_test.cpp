/*
 * Exercises training from single merge rewards up to whole runs, with their checkpoint files,
 * later stages, restart pools, forks and evaluations. A test usually adjusts small_config, makes a
 * TrainingState from it and then plays games on the learner directly or calls train, which writes
 * its files into a temporary directory. Random numbers come from the config's seed and the game's
 * number, so results can be compared between runs. Boards hold four bits a cell, the first cell
 * lowest, with rank r for tile 2^r and 0 for empty.
 */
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
#include "train/restarts.h"
#include "train/td_learning.h"
#include "train/training_run.h"

namespace tessmarin {
namespace {

// A row of tiles (values, 0 for empty) as the top row of a board.
Board top_row(unsigned a, unsigned b, unsigned c, unsigned d) {
    // The trailing zero bits of a power of two are its exponent: 2 gives 1 and 1024 gives 10. Zero
    // is handled apart, since countr_zero would answer the full width of the type. So top_row(2,
    // 4, 0, 0) is 0x21; 32768, rank 15, is the largest tile that fits.
    const auto rank = [](unsigned v) {
        return v == 0 ? Board{0} : static_cast<Board>(std::countr_zero(v));
    };
    return rank(a) | (rank(b) << 4) | (rank(c) << 8) | (rank(d) << 12);
}

// merge_reward sees only the two boards, not the direction. In the first case 2+2 makes 4 and 4+4
// makes 8, so 12; three 2s merge only once, for 4; a slide without a merge earns 0. The last case
// stacks two rows of 2s, which gives four vertical merges of 4 each.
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

// The base most tests share: one stage, since the list of stage ranks is empty, and few enough
// games between checkpoints that a run of 50 passes those at 20 and 40.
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
    // The total the state should reach, not a number to add: a state at 30 games trained to 50
    // plays 20 more.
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
    // Counts on a line feed after every line, the last included: without one, end + 1 would wrap
    // to 0 and the loop would start over.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        const std::size_t seconds = line.find(",\"seconds\":");
        // Cuts from the comma before the field up to the next comma: {"a":1,"seconds":2.5,"b":3}
        // becomes {"a":1,"b":3}. The search starts at seconds + 1 to pass over that first comma.
        line.erase(seconds, line.find(',', seconds + 1) - seconds);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// One thread fixes the order of the updates, so both ways to 50 games must end in exactly the same
// weights, curve and network file. Stopping at 30, between the checkpoints at 20 and 40, may leave
// no trace in them.
TEST(Training, OneThreadResumesExactlyWhereTheCheckpointLeftOff) {
    for (const bool coherence : {false, true}) {
        TrainingConfig config = small_config();
        config.rule.coherence = coherence;
        config.rule.alpha = coherence ? 1.0f : 0.1f;
        // With coherence, a second stage from the first 64 on, which opens
        // at the first checkpoint, restarts from a pool (which the checkpoint
        // must keep for the resumed run to go on alike) and evaluation
        // positions.
        if (coherence) {
            // Stages and evaluation targets are given as plain ranks, so 6 is 64, 8 is 256 and 9
            // is 512. Milestones are sets with bit r for tile 2^r: first 128 alone, then 256 and
            // 128 on one board.
            config.shape.stage_ranks = {6};
            config.restart_milestones = {1u << 7, (1u << 8) | (1u << 7)};
            config.restart_share = 0.5f;
            config.pool_capacity = 3;
            config.eval_positions = {{top_row(64, 64, 0, 0), 8}, {top_row(2, 4, 0, 0), 9}};
            config.eval_position_games = 6;
            config.two_ply_rank = 6;
        }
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
        if (coherence) {
            ASSERT_EQ(c.pool.slots().size(), 2u);
            EXPECT_EQ(c.pool.slots()[0].boards, b.pool.slots()[0].boards);
            // The count covers all boards ever put in, not just those still held, and so tells
            // where the ring overwrites next; a resumed run that lost it would replace other
            // boards and then draw other starts.
            EXPECT_EQ(c.pool.slots()[0].added, b.pool.slots()[0].added);
            EXPECT_GT(b.pool.slots()[0].added, 3u);  // the ring has gone round
        }
        train(c, resumed.path(), 50, 1);

        EXPECT_EQ(c.games, 50u);
        EXPECT_EQ(c.moves, a.moves);
        EXPECT_EQ(c.learner.network().open_stages(), coherence ? 2u : 1u);
        EXPECT_TRUE(weights_of(c) == weights_of(a)) << "coherence " << coherence;
        if (coherence) {
            const std::size_t n = 2 * a.learner.network().weight_count();
            // Two floats of coherence go with each weight. memcmp compares their bits, which is
            // stricter than ==, for which 0.0 equals -0.0.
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
    // An encoded network holds only its open stages: the config asks for two, yet one comes back
    // until the second opens.
    EXPECT_EQ(decode_network(encode_network(learner.network())).value().stage_count(), 1u);
    // A game reaches 64: until the stage opens, its boards learn in stage 0.
    XorShift64 rng(config.seed, 1);
    learner.play_training_game(testing::tables(), config.spawn_model(), rng);
    ASSERT_TRUE(learner.next_stage_reached());
    const std::size_t n = learner.network().stage_size();
    const float* stage0 = learner.network().stage_weights(0);
    const float* stage1 = learner.network().stage_weights(1);
    const float* sums0 = learner.coherence();
    // Each stage has two sums to a weight, so the second stage's begin 2 * n floats in. These
    // pointers are read again after open_next_stage, which must therefore fill the arrays in
    // place.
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

TEST(TwoPly, ChoosesTheMoveOfTheBestMeanOverTheNewTiles) {
    // Against a reference written out move by move, new tile by new tile, on
    // boards of real games, with a trained network's values and with none.
    TrainingConfig config = small_config();
    config.rule = LearningRule{1.0f, true};
    TrainingState state = new_training_state(config);
    const SpawnModel rule = config.spawn_model();
    std::vector<Board> boards;
    for (std::uint64_t game = 1; game <= 30; ++game) {
        XorShift64 rng(config.seed, game);
        if (game == 15) boards.clear();  // from here on, with the values of 14 games
        Board board = initial_board(rng, rule);
        for (int move = 0; move < 400; ++move) {
            if (move % 40 == 0) boards.push_back(board);
            const GreedyChoice choice =
                choose_greedy(testing::tables(), state.learner.network(), board, load_weight);
            if (!choice.moved) break;
            board = spawn_tile(choice.after, rng, rule);
        }
        // Learning ends with game 14, so the weights are fixed while the boards kept from game 15
        // on are played, and those same weights judge them below.
        if (game < 15) {
            XorShift64 learn(config.seed, game);
            state.learner.play_training_game(testing::tables(), rule, learn);
        }
    }
    const NTupleNetwork& net = state.learner.network();
    // The best reward plus afterstate value that one move from b can give, or 0 for a board
    // without a move. The flag is needed because learned values can be negative, and a first total
    // below 0 would otherwise lose to the initial 0.
    const auto best_next = [&](Board b) {
        float best = 0.0f;
        bool any = false;
        for (const Direction dir : DIRECTIONS) {
            const Board after = apply_move(testing::tables(), b, dir);
            if (after == b) continue;
            const float total = static_cast<float>(merge_reward(b, after)) + net.value(after);
            if (!any || total > best) best = total;
            any = true;
        }
        return best;
    };
    for (const Board board : boards) {
        Board want = 0;
        float want_total = 0.0f;
        for (const Direction dir : DIRECTIONS) {
            const Board after = apply_move(testing::tables(), board, dir);
            if (after == board) continue;
            float sum = 0.0f;
            unsigned empty = 0;
            for (unsigned cell = 0; cell < 16; ++cell) {
                if (cell_rank(after, cell) != 0) continue;
                // Each empty cell gets a 2 (rank 1) and a 4 (rank 2), weighted by their chances,
                // so the sum is divided by the number of cells alone. Three empty cells mean six
                // boards and a division by 3.
                ++empty;
                sum += rule.p2 * best_next(after | (Board{1} << (4 * cell)));
                sum += rule.p4 * best_next(after | (Board{2} << (4 * cell)));
            }
            // A legal move slides into a gap or merges, so at least one cell is empty here; the
            // test for 0 only guards the division.
            const float total = static_cast<float>(merge_reward(board, after)) +
                                (empty == 0 ? 0.0f : sum / static_cast<float>(empty));
            // An afterstate always has tiles, so 0 can stand for no move yet. The strict
            // comparison keeps the earlier of equal moves, so choose_two_ply has to settle ties in
            // the order of DIRECTIONS too.
            if (want == 0 || total > want_total) {
                want = after;
                want_total = total;
            }
        }
        const GreedyChoice got = choose_two_ply(testing::tables(), net, board, rule, load_weight);
        ASSERT_EQ(got.moved, want != 0);
        EXPECT_EQ(got.after, want) << std::hex << board;
        if (got.moved) {
            // The choice reports the value of the afterstate itself, not the two-ply mean by which
            // it was picked.
            EXPECT_EQ(got.value, net.value(want));
            EXPECT_EQ(got.reward, merge_reward(board, want));
        }
    }
}

// An empty list marks text that must be refused: an empty item, a tile named twice, the tile 2, a
// number that is no power of two, or 65536, whose rank 16 does not fit in a cell.
TEST(Restarts, MilestonesAreTilesJoinedByPlus) {
    const struct {
        const char* text;
        std::vector<RankSet> milestones;  // none: refused
    } cases[] = {
        {"8192", {1u << 13}},
        {"8192,16384,16384+8192+4096", {1u << 13, 1u << 14, (1u << 14) | (1u << 13) | (1u << 12)}},
        {"32768+4", {(1u << 2) | (1u << 15)}},
        {"", {}},
        {"8192,", {}},
        {"8192+8192", {}},
        {"2", {}},
        {"3000", {}},
        {"65536", {}},
        {"4,8,16,32,64,128,256,512,1024", {}},  // nine
    };
    for (const auto& c : cases) {
        const auto parsed = parse_milestones(c.text);
        if (c.milestones.empty()) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.milestones) << c.text;
        // Formatting must undo the parsing, which works here because the accepted texts write each
        // milestone's tiles from largest to smallest.
        std::string again;
        for (const RankSet m : *parsed) {
            if (!again.empty()) again += ',';
            again += format_milestone(m);
        }
        EXPECT_EQ(again, c.text);
    }
}

TEST(Restarts, ThePoolKeepsTheNewestBoardsAndDrawsFromTheFilledMilestones) {
    RestartPool pool({1u << 5, 1u << 6, 1u << 7}, 2);
    // Making a 32, the smallest tile of these milestones, earns 32, so a move with a smaller
    // reward cannot reach any of them.
    EXPECT_EQ(pool.trigger_reward(), 32u);
    EXPECT_FALSE(pool.draw(0, 0));
    pool.add(1, 11);
    // One milestone has boards: every draw takes it.
    for (std::uint64_t r = 0; r < 5; ++r) EXPECT_EQ(pool.draw(r, r), Board{11});
    pool.add(1, 12);
    pool.add(1, 13);  // replaces 11, the oldest
    pool.add(2, 21);
    // Places are taken in turn: 11 and 12 fill the two, and 13 goes back to the first. The order
    // is that of the places, not of age, while the count goes on to 3.
    EXPECT_EQ(pool.slots()[1].boards, (std::vector<Board>{13, 12}));
    EXPECT_EQ(pool.slots()[1].added, 3u);
    // The second number picks the board within the milestone, by its place. It may be larger than
    // the number of boards: 7 still finds the only one below.
    EXPECT_EQ(pool.draw(0, 0), Board{13});
    EXPECT_EQ(pool.draw(0, 1), Board{12});
    EXPECT_EQ(pool.draw(1, 7), Board{21});  // r1 picks among the two filled ones
}

TEST(Restarts, AGameAddsTheBoardsWhereItFirstReachesEachMilestone) {
    TrainingConfig config = small_config();
    const std::vector<RankSet> milestones = {1u << 6, (1u << 7) | (1u << 6), 1u << 7};
    // A game from scratch: each board the pool gets holds its milestone's
    // tiles, one board a milestone at most.
    RestartPool pool(milestones, 100);
    TrainingState state = new_training_state(config);
    for (std::uint64_t game = 1; game <= 20; ++game) {
        XorShift64 rng(config.seed, game);
        const std::uint64_t before = pool.slots()[0].added;
        const GameResult result = state.learner.play_training_game(
            testing::tables(), config.spawn_model(), rng, std::nullopt, &pool);
        // The first milestone is a 64 alone, so a game that got to rank 6 adds exactly one board,
        // even if it makes further 64s later.
        EXPECT_EQ(pool.slots()[0].added - before, result.max_rank >= 6 ? 1u : 0u);
    }
    ASSERT_GT(pool.slots()[2].added, 0u);
    for (std::size_t m = 0; m < milestones.size(); ++m) {
        for (const Board board : pool.slots()[m].boards) {
            EXPECT_EQ(ranks_present(board) & milestones[m], milestones[m]) << m;
        }
    }
    // A game started from a board of the pool adds nothing to the milestones
    // its start holds already, and plays on from it.
    const Board start = pool.slots()[2].boards[0];
    RestartPool later(milestones, 100);
    XorShift64 rng(config.seed, 99);
    const GameResult result = state.learner.play_training_game(
        testing::tables(), config.spawn_model(), rng, start, &later);
    // The start already holds a 128, and the largest tile on a board never shrinks.
    EXPECT_GE(result.max_rank, 7u);
    for (std::size_t m = 0; m < milestones.size(); ++m) {
        if ((ranks_present(start) & milestones[m]) == milestones[m]) {
            EXPECT_EQ(later.slots()[m].added, 0u) << m;
        }
    }
}

TEST(Restarts, PositionGamesCountWhichReachTheirTargetTargetByTarget) {
    TrainingConfig config = small_config();
    // Two 1024s side by side make 2048 in one move; a full board of no merge
    // is lost at once; 2 and 4 on an empty board reach 16 nearly always but
    // not 4096 at one ply with a network of 0s.
    Board lost = 0;
    // The term cell / 4 shifts the pattern by one in each row: ranks 1 2 1 2, then 2 1 2 1. No two
    // neighbours are equal and no cell is empty, so there is no move.
    for (unsigned cell = 0; cell < 16; ++cell)
        lost |= Board{1u + (cell + cell / 4) % 2} << (4 * cell);
    config.eval_positions = {
        {top_row(1024, 1024, 0, 0), 11}, {lost, 11}, {top_row(2, 4, 0, 0), 12}};
    config.eval_position_games = 9;
    TrainingState state = new_training_state(config);
    const auto one = evaluate_positions(testing::tables(), state.learner.network(), config, 1);
    const auto three = evaluate_positions(testing::tables(), state.learner.network(), config, 3);
    EXPECT_EQ(one, three);
    ASSERT_EQ(one.size(), 2u);
    // The first position's games take one move, the lost one's none.
    ASSERT_EQ(one.size(), 2u);
    // Both positions aiming at rank 11 count together: 3 + 3 games, of which the 3 with the two
    // 1024s succeed in one move each. Hence 3 moves over 6 games, the mean_moves of 0.5 in the
    // line below.
    EXPECT_EQ(one[0], (CurvePoint::PositionRate{11, 6, 3, 3}));
    EXPECT_EQ(one[1].games, 3u);
    EXPECT_EQ(one[1].reached, 0u);
    EXPECT_GT(one[1].moves, 3 * 10u);
    CurvePoint point;
    point.positions = one;
    const std::string line = format_curve_line(point, config);
    EXPECT_NE(line.find(",\"positions\":[{\"target\":2048,\"games\":6,\"reached\":3,"
                        "\"mean_moves\":0.5},{\"target\":4096,\"games\":3,\"reached\":0,"
                        "\"mean_moves\":"),
              std::string::npos)
        << line;
}

TEST(Restarts, AForkGoesOnFromItsParentAndCopiesItsStageIntoNewOnes) {
    TrainingConfig config = small_config();
    config.rule = LearningRule{1.0f, true};
    testing::TempDir dir;
    TrainingState parent = new_training_state(config);
    train(parent, dir.path(), 20, 1);
    // Copied out now, because the parent is moved into the fork further down.
    const std::vector<float> weights = weights_of(parent);
    const std::size_t n = parent.learner.network().stage_size();
    const std::vector<float> sums(parent.learner.coherence(), parent.learner.coherence() + 2 * n);

    TrainingConfig child = config;
    child.shape.stage_ranks = {9, 10};
    child.restart_milestones = {1u << 8};
    child.pool_capacity = 4;
    child.restart_share = 1.0f;
    TrainingState fork = fork_training_state(std::move(parent), child);
    EXPECT_EQ(fork.games, 20u);
    EXPECT_EQ(fork.config, child);
    const NTupleNetwork& network = fork.learner.network();
    EXPECT_EQ(network.open_stages(), 3u);
    // All three stages, the two new ones included, start from the parent's single stage, in
    // weights and in coherence sums alike.
    for (unsigned stage = 0; stage < 3; ++stage) {
        EXPECT_TRUE(std::equal(weights.begin(), weights.end(), network.stage_weights(stage)));
        const float* s = fork.learner.coherence() + 2 * n * stage;
        EXPECT_TRUE(std::equal(sums.begin(), sums.end(), s));
    }
    // Every game after the first that reached 256 starts from the pool.
    train(fork, dir.path(), 40, 1);
    EXPECT_EQ(fork.games, 40u);
    EXPECT_GT(fork.pool.slots()[0].added, 0u);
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
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto loaded = load_training_state(path);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), path + ": " + c.message);
    }
}

}  // namespace
}  // namespace tessmarin
