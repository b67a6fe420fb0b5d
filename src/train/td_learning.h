#pragma once

// Temporal-difference learning of an n-tuple network's afterstate values from
// self-play: TD(0), the 1-ply greedy policy (the move with the largest reward
// plus the value of its afterstate), and optionally temporal coherence (a step
// size per weight that shrinks as its updates start to disagree).
//
// Threads share the weights without locks, as the learning's own noise allows:
// 1. Every weight (and every coherence sum) that threads share is read and
//    written as a relaxed atomic load and store, never a read-modify-write;
//    on x86 these are the plain moves an unshared float would take.
// 2. Two threads that update the same weight at once may lose one update (the
//    later store wins) or add a step computed from a value the other had just
//    replaced: one step of millions, a noise smaller than the learning's own.
//    A float is one aligned word, so no thread ever reads a torn weight.
// 3. Relaxed is enough because no thread reads anything else through a
//    weight; what a run needs ordered (the weights before a checkpoint reads
//    them) is ordered by joining the threads.

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

#include "board/board.h"
#include "board/moves.h"
#include "board/spawn_model.h"
#include "board/tables.h"
#include "board/tile_generator.h"
#include "network/ntuple.h"
#include "train/restarts.h"

namespace tessmarin {

// The merge reward of a move from `before` to `after`: the sum of the tiles
// its merges make. A merge of two tiles of rank r into one of r + 1 adds
// (r + 1)·2^(r+1) - 2·r·2^r = 2^(r+1) to the sum of r·2^r over the cells, so
// the reward is that sum's growth (two 32768 tiles, which give one 32768 and
// would shrink it, count 0).
constexpr std::uint32_t merge_reward(Board before, Board after) {
    std::int64_t change = 0;
    for (unsigned cell = 0; cell < 16; ++cell) {
        const Rank a = cell_rank(after, cell);
        const Rank b = cell_rank(before, cell);
        change += (std::int64_t{a} << a) - (std::int64_t{b} << b);
    }
    return change > 0 ? static_cast<std::uint32_t>(change) : 0u;
}

// The relaxed load and store of a shared weight (invariant 1): the compilers'
// atomic built-ins, which std::atomic_ref is made of and which every C++
// library here has (the WebAssembly build's lacks atomic_ref itself).
inline float load_weight(const float& w) {
    float value;
    __atomic_load(&w, &value, __ATOMIC_RELAXED);
    return value;
}
inline void store_weight(float& w, float value) { __atomic_store(&w, &value, __ATOMIC_RELAXED); }

// How the weights move.
struct LearningRule {
    // The share of the TD error one update moves the value by, split evenly
    // over the board's features (with coherence, the largest share).
    float alpha = 0.1f;
    // Temporal coherence: each weight's step is alpha times |E| / A, E and A
    // the sums of its past errors and of their sizes (1 before its first).
    bool coherence = false;

    friend bool operator==(const LearningRule&, const LearningRule&) = default;
};

// The 1-ply greedy choice on a board: the afterstate of the move with the
// largest reward plus value (ties to the first direction), or no move.
struct GreedyChoice {
    bool moved = false;
    Board after = 0;
    std::uint32_t reward = 0;
    float value = 0.0f;
    Features features;
};

template <typename Read>
GreedyChoice choose_greedy(const EngineTables& tables, const NTupleNetwork& network, Board board,
                           Read read) {
    // 1. Every legal move's afterstate and features, their weights' cache
    // lines asked for at once, so that their misses overlap.
    std::array<Board, 4> afters{};
    std::array<Features, 4> features;
    unsigned count = 0;
    for (const Direction dir : DIRECTIONS) {
        const std::uint64_t delta = move_delta(tables, board, dir);
        if (delta == 0) continue;
        afters[count] = board ^ delta;
        network.features(afters[count], features[count]);
        const float* w = network.stage_weights(features[count].stage);
        for (unsigned i = 0; i < features[count].count; ++i) {
            __builtin_prefetch(w + features[count].offsets[i]);
        }
        ++count;
    }
    // 2. The best of them, ties to the first direction.
    GreedyChoice best;
    float best_total = 0.0f;
    for (unsigned k = 0; k < count; ++k) {
        const float value = network.sum(features[k], read);
        const std::uint32_t reward = merge_reward(board, afters[k]);
        const float total = static_cast<float>(reward) + value;
        if (!best.moved || total > best_total) {
            best.moved = true;
            best.after = afters[k];
            best.reward = reward;
            best.value = value;
            best.features = features[k];
            best_total = total;
        }
    }
    return best;
}

// The two-ply choice on a board: the move whose reward plus the mean, over
// the new tiles that may follow it (each empty cell alike, a 2 or a 4 by
// their chances), of the best reward plus value after that tile is largest
// (a new tile after which no move is left counts 0); ties to the first
// direction. About 2 x 4 x the empty cells times the greedy choice's work: a
// stronger player for the boards where the greedy one is weakest.
template <typename Read>
GreedyChoice choose_two_ply(const EngineTables& tables, const NTupleNetwork& network, Board board,
                            SpawnModel rule, Read read) {
    GreedyChoice best;
    float best_total = 0.0f;
    for (const Direction dir : DIRECTIONS) {
        const std::uint64_t delta = move_delta(tables, board, dir);
        if (delta == 0) continue;
        const Board after = board ^ delta;
        float expected = 0.0f;
        unsigned empty = 0;
        for (unsigned cell = 0; cell < 16; ++cell) {
            if (cell_rank(after, cell) != 0) continue;
            ++empty;
            for (const auto& [rank, chance] : {std::pair<Rank, float>{1, rule.p2}, {2, rule.p4}}) {
                if (chance == 0.0f) continue;
                const GreedyChoice next =
                    choose_greedy(tables, network, after | (Board{rank} << (4 * cell)), read);
                if (next.moved) {
                    expected += chance * (static_cast<float>(next.reward) + next.value);
                }
            }
        }
        const std::uint32_t reward = merge_reward(board, after);
        const float total =
            static_cast<float>(reward) + (empty == 0 ? 0.0f : expected / static_cast<float>(empty));
        if (!best.moved || total > best_total) {
            best.moved = true;
            best.after = after;
            best.reward = reward;
            best_total = total;
        }
    }
    if (best.moved) {
        network.features(best.after, best.features);
        best.value = network.sum(best.features, read);
    }
    return best;
}

// One finished game.
struct GameResult {
    std::uint64_t score = 0;  // the sum of the merge rewards
    std::uint64_t moves = 0;
    Rank max_rank = 0;
};

// A network being learned, and what the rule keeps beside each weight.
class Learner {
  public:
    Learner(NTupleNetwork network, LearningRule rule);
    Learner(Learner&& other) noexcept;
    Learner& operator=(Learner&& other) noexcept;

    const NTupleNetwork& network() const { return network_; }
    NTupleNetwork& network() { return network_; }
    const LearningRule& rule() const { return rule_; }
    // The coherence sums E and A of weight i at 2i and 2i + 1 (empty without
    // coherence): side by side, so an update touches one more line, not two.
    float* coherence() { return coherence_.get(); }
    const float* coherence() const { return coherence_.get(); }

    float value(const Features& f) const { return network_.sum(f, load_weight); }
    // Moves the value of the board of `f` by the rule's share of `error`.
    void update(const Features& f, float error);

    // Plays one game from `start`, or from the first board `rng` gives,
    // learning from every move: TD(0) toward the next move's reward plus its
    // afterstate's value, and toward 0 for the last afterstate, after which no
    // move was left. With a pool, the boards on which the game first reaches
    // each of its milestones (those the start did not hold) go into it.
    // With a two-ply rank above 0, the moves of every board that holds a tile
    // of that rank or more are the two-ply choice's (choose_two_ply), the
    // others the greedy one's; TD(0) learns the values of that player.
    GameResult play_training_game(const EngineTables& tables, SpawnModel rule, XorShift64& rng,
                                  std::optional<Board> start = std::nullopt,
                                  RestartPool* pool = nullptr, Rank two_ply_rank = 0);

    // Whether a game has reached a stage that is not open yet.
    bool next_stage_reached() const { return next_stage_reached_.load(std::memory_order_relaxed); }
    // Opens the next stage with a copy of the last open stage's weights and
    // coherence sums: it begins where the boards just below it are, and
    // learns on its own from then on. No game may be under way.
    void open_next_stage();

  private:
    NTupleNetwork network_;
    LearningRule rule_;
    WeightMemory coherence_;
    // Set by any thread, read and cleared between games (relaxed: the joins
    // of the threads order it).
    std::atomic<bool> next_stage_reached_{false};
};

// One game of the 1-ply greedy policy, learning nothing: from `start`, or
// from the first board `rng` gives, until no move is left or (with a target
// rank above 0) the board holds the target.
GameResult play_greedy_game(const EngineTables& tables, const NTupleNetwork& network,
                            SpawnModel rule, XorShift64& rng,
                            std::optional<Board> start = std::nullopt, Rank target = 0);

}  // namespace tessmarin
