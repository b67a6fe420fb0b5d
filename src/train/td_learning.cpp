/*
 * Plays games with the network's own choices and, in training games, corrects the weights after
 * each move. The features of the last afterstate are kept until the next choice shows what that
 * afterstate was worth, and update() then moves its weights towards this. Training games also file
 * boards in the restart pool and raise a flag when play goes beyond the open stages, which
 * open_next_stage() clears once it has filled another.
 */
#include "train/td_learning.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <utility>

namespace tessmarin {

Learner::Learner(NTupleNetwork network, LearningRule rule)
    : network_(std::move(network)), rule_(rule) {
    // Two floats for each weight: the sum of its errors with their signs, then the sum of their
    // sizes.
    if (rule_.coherence) coherence_ = allocate_weights(2 * network_.weight_count(), 0.0f);
}

// The flag is atomic and cannot be moved, so its value is carried over by hand.
Learner::Learner(Learner&& other) noexcept
    : network_(std::move(other.network_)),
      rule_(other.rule_),
      coherence_(std::move(other.coherence_)),
      next_stage_reached_(other.next_stage_reached()) {}

Learner& Learner::operator=(Learner&& other) noexcept {
    network_ = std::move(other.network_);
    rule_ = other.rule_;
    coherence_ = std::move(other.coherence_);
    next_stage_reached_.store(other.next_stage_reached(), std::memory_order_relaxed);
    return *this;
}

// The copies are plain, not through store_weight, so no game may be training meanwhile. The stage
// counts as open only after its weights and sums are in place.
void Learner::open_next_stage() {
    const unsigned open = network_.open_stages();
    assert(open < network_.stage_count());
    const float* from = network_.stage_weights(open - 1);
    std::copy(from, from + network_.stage_size(), network_.stage_weights(open));
    // The coherence sums go along: the new stage's weights go on at the rates
    // they had learned, not with full steps (which the curves found worse).
    if (rule_.coherence) {
        const std::size_t sums = 2 * network_.stage_size();
        float* below = coherence_.get() + sums * (open - 1);
        std::copy(below, below + sums, below + sums);
    }
    network_.set_open_stages(open + 1);
    next_stage_reached_.store(false, std::memory_order_relaxed);
}

void Learner::update(const Features& f, float error) {
    float* w = network_.stage_weights(f.stage);
    // The error is shared among the features: with alpha 0.5, error 64 and 32 features each weight
    // moves by 1, and their sum by 32 if no offset repeats.
    const float step = rule_.alpha * error / static_cast<float>(f.count);
    if (!rule_.coherence) {
        for (unsigned i = 0; i < f.count; ++i) {
            float& weight = w[f.offsets[i]];
            store_weight(weight, load_weight(weight) + step);
        }
        return;
    }
    float* sums = coherence_.get() + 2 * network_.stage_size() * f.stage;
    const float size = std::fabs(error);
    for (unsigned i = 0; i < f.count; ++i) {
        const std::size_t o = f.offsets[i];
        float& weight = w[o];
        float& e = sums[2 * o];
        float& a = sums[2 * o + 1];
        const float e_old = load_weight(e);
        const float a_old = load_weight(a);
        // Errors that agree in sign keep the rate near 1, and errors that cancel lower it: after
        // +4 and -2 the sums are 2 and 6, so the rate is 1/3. A weight without history takes the
        // full step, which also avoids 0/0.
        const float rate = a_old == 0.0f ? 1.0f : std::fabs(e_old) / a_old;
        store_weight(weight, load_weight(weight) + rate * step);
        store_weight(e, e_old + error);
        store_weight(a, a_old + size);
    }
}

// A null pool records nothing. Milestones the start already holds count as reached, so a restarted
// game does not file its own start again.
GameResult Learner::play_training_game(const EngineTables& tables, SpawnModel rule, XorShift64& rng,
                                       std::optional<Board> start, RestartPool* pool,
                                       Rank two_ply_rank) {
    GameResult result;
    Board board = start ? *start : initial_board(rng, rule);
    Features previous;
    bool learning = false;
    // The milestones this game has reached (bit i for milestone i).
    std::uint32_t reached = pool != nullptr ? pool->held(board) : 0;
    while (true) {
        const GreedyChoice choice = two_ply_rank != 0 && holds_rank(board, two_ply_rank)
                                        ? choose_two_ply(tables, network_, board, rule, load_weight)
                                        : choose_greedy(tables, network_, board, load_weight);
        // A reward of 8 and a next value of 100 make the target 108; if the previous afterstate
        // was valued at 90, the error is 18. A lost game has nothing more to earn, hence 0.
        const float target = choice.moved ? static_cast<float>(choice.reward) + choice.value : 0.0f;
        // Comes before the break, so that the last afterstate also learns that the game ended, and
        // before `previous` is overwritten. The first choice has no afterstate to correct.
        if (learning) update(previous, target - value(previous));
        if (!choice.moved) break;
        previous = choice.features;
        learning = true;
        // The next update's coherence sums, asked for while the move is played.
        if (rule_.coherence) {
            const float* sums = coherence_.get() + 2 * network_.stage_size() * previous.stage;
            for (unsigned i = 0; i < previous.count; ++i) {
                __builtin_prefetch(sums + 2 * std::size_t{previous.offsets[i]});
            }
        }
        // Testing the flag first avoids repeated writes to a value the training threads share.
        if (network_.beyond_open_stages(choice.after) && !next_stage_reached()) {
            next_stage_reached_.store(true, std::memory_order_relaxed);
        }
        result.score += choice.reward;
        ++result.moves;
        board = spawn_tile(choice.after, rng, rule);
        // A milestone is completed only by a move that makes one of its
        // tiles, whose reward is then at least that tile.
        if (pool != nullptr && choice.reward >= pool->trigger_reward()) {
            const std::uint32_t held = pool->held(board);
            // Each turn clears the lowest set bit: with 0b001 reached and 0b101 held, only
            // milestone 2 is added. Bits stay set in `reached`, so a milestone lost and regained
            // is not filed twice.
            for (std::uint32_t fresh = held & ~reached; fresh != 0; fresh &= fresh - 1) {
                pool->add(static_cast<std::size_t>(std::countr_zero(fresh)), board);
            }
            reached |= held;
        }
    }
    result.max_rank = max_rank(board);
    return result;
}

// Changes no weights. With target 0 the game runs until no move is left; a start that already
// holds the target ends with no moves and a score from none.
GameResult play_greedy_game(const EngineTables& tables, const NTupleNetwork& network,
                            SpawnModel rule, XorShift64& rng, std::optional<Board> start,
                            Rank target) {
    GameResult result;
    Board board = start ? *start : initial_board(rng, rule);
    while (target == 0 || !holds_rank(board, target)) {
        const GreedyChoice choice = choose_greedy(tables, network, board, load_weight);
        if (!choice.moved) break;
        result.score += choice.reward;
        ++result.moves;
        board = spawn_tile(choice.after, rng, rule);
    }
    result.max_rank = max_rank(board);
    return result;
}

}  // namespace tessmarin
