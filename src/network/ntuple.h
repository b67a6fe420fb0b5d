#pragma once

// An n-tuple network: the value of an afterstate (the board after the
// player's move, before the new tile) learned from play, as the expected sum
// of the merge rewards still to come. A tuple is a set of 4 to 6 cells; each
// combination of the ranks in its cells has one weight, and a board's value is
// the sum, over the tuples and over the board's eight symmetric images, of the
// weights its cells select. A network may have several stages (one set of
// weights each), chosen by the board's largest tile.
//
// The value is computed in two passes: first every feature's offset (a few
// shifts and masks of the 64-bit image per tuple), then the weights in one
// fixed order, so that the loads of one board are independent of each other
// and their cache misses overlap, and the float sum has the same bits on every
// build (-ffp-contract=off, no reassociation).

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "network/fixed_tuples.h"
#include "network/symmetry.h"

namespace tessmarin {

// Eight 6-tuples are 1 GiB of floats a stage: more than any network here needs.
inline constexpr unsigned MAX_TUPLES = 8;
inline constexpr unsigned MAX_STAGES = 4;
inline constexpr unsigned MAX_FEATURES = SYMMETRY_COUNT * MAX_TUPLES;

// The cells of one tuple (k = 4 * row + column), in ascending order: the first
// cell's rank is the lowest four bits of the tuple's index.
using TupleCells = std::vector<std::uint8_t>;

// What a network is made of, without its weights.
struct NetworkShape {
    std::vector<TupleCells> tuples;
    // Ascending ranks: a board whose largest tile has reached stage_ranks[i]
    // (and not stage_ranks[i + 1]) is in stage i + 1; below the first, stage 0.
    std::vector<Rank> stage_ranks;

    unsigned stage_count() const { return static_cast<unsigned>(stage_ranks.size()) + 1; }
    friend bool operator==(const NetworkShape&, const NetworkShape&) = default;
};

// What is wrong with a shape (tuple count and sizes, cells out of range, out of
// order or repeated, stage ranks), or nothing when it is a valid one.
std::optional<std::string> shape_fault(const NetworkShape& shape);

// Weights of one stage: the sum of 16^size over the tuples.
std::size_t weights_per_stage(const NetworkShape& shape);

// The offsets of one board's features in its stage's weights, in the order
// they are added: image by image (symmetric_images), tuple by tuple.
struct Features {
    std::array<std::uint32_t, MAX_FEATURES> offsets;
    unsigned count;
    unsigned stage;
};

// Gives back the memory of allocate_weights.
struct FreeWeights {
    void operator()(float* weights) const;
};
using WeightMemory = std::unique_ptr<float[], FreeWeights>;

// `count` floats set to `value`, in huge pages where the system gives them
// (the weights, or anything a trainer keeps beside each weight). Throws
// std::bad_alloc when the memory is refused.
WeightMemory allocate_weights(std::size_t count, float value);

// Whether a cell of `b` holds `rank` or more: 16 - rank added to each cell
// (the even cells, then the odd ones, so that no carry crosses a cell)
// carries into the bit above it exactly there.
constexpr bool holds_rank(Board b, Rank rank) {
    const std::uint64_t add = (16u - rank) * 0x0101010101010101ULL;
    const std::uint64_t even = (b & 0x0F0F0F0F0F0F0F0FULL) + add;
    const std::uint64_t odd = ((b >> 4) & 0x0F0F0F0F0F0F0F0FULL) + add;
    return ((even | odd) & 0x1010101010101010ULL) != 0;
}

class NTupleNetwork {
  public:
    // A network of a valid shape (shape_fault gives nothing) whose every weight
    // is `initial_weight`. Throws std::bad_alloc when the memory is refused.
    NTupleNetwork(const NetworkShape& shape, float initial_weight);

    const NetworkShape& shape() const { return shape_; }
    unsigned stage_count() const { return shape_.stage_count(); }
    // Features of one board: the tuple count times the eight images.
    unsigned feature_count() const { return SYMMETRY_COUNT * tuple_count_; }
    std::size_t stage_size() const { return stage_size_; }
    std::size_t weight_count() const { return stage_size_ * stage_count(); }

    // Stages past the open ones are not in use yet: their boards take the
    // last open stage's weights. A trainer opens a stage when its games first
    // reach it (train/training_run.h); a network made or loaded has them all
    // open.
    unsigned open_stages() const { return stage_rank_count_ + 1; }
    void set_open_stages(unsigned count) {
        assert(count >= 1 && count <= stage_count());
        stage_rank_count_ = count - 1;
    }
    // Whether the board's largest tile has reached a stage not open yet.
    bool beyond_open_stages(Board b) const {
        return open_stages() < stage_count() && holds_rank(b, stage_ranks_[stage_rank_count_]);
    }
    // The shape of the open stages alone: what a network file of this
    // network holds.
    NetworkShape open_shape() const {
        NetworkShape open = shape_;
        open.stage_ranks.resize(stage_rank_count_);
        return open;
    }

    // The stage whose weights the board takes.
    unsigned stage_of(Board b) const {
        unsigned stage = 0;
        while (stage < stage_rank_count_ && holds_rank(b, stage_ranks_[stage])) ++stage;
        return stage;
    }

    void features(Board b, Features& out) const {
        switch (fixed_) {
            case Fixed::SixByFour:
                fixed_offsets<SIX_BY_FOUR>(b, out.offsets.data());
                break;
            case Fixed::FiveByFour:
                fixed_offsets<FIVE_BY_FOUR>(b, out.offsets.data());
                break;
            case Fixed::FourByFive:
                fixed_offsets<FOUR_BY_FIVE>(b, out.offsets.data());
                break;
            case Fixed::None:
                general_offsets(b, out.offsets.data());
                break;
        }
        out.count = SYMMETRY_COUNT * tuple_count_;
        out.stage = stage_of(b);
    }

    // The weights of a stage, stage_size() of them.
    float* stage_weights(unsigned stage) { return weights_.get() + stage * stage_size_; }
    const float* stage_weights(unsigned stage) const {
        return weights_.get() + stage * stage_size_;
    }
    float* weights() { return weights_.get(); }
    const float* weights() const { return weights_.get(); }

    // The sum of the features' weights, each read by `read(const float&)`, in
    // the order of `features`. The trainer reads through relaxed atomics, the
    // search plainly; both add the same floats in the same order.
    template <typename Read>
    float sum(const Features& f, Read read) const {
        const float* w = stage_weights(f.stage);
        float total = 0.0f;
        for (unsigned i = 0; i < f.count; ++i) total += read(w[f.offsets[i]]);
        return total;
    }

    // The value of an afterstate: no allocation, no lock, no virtual call. The
    // same float as sum(features) with plain reads.
    float value(Board afterstate) const {
        const float* w = stage_weights(stage_of(afterstate));
        switch (fixed_) {
            case Fixed::SixByFour:
                return fixed_sum<SIX_BY_FOUR>(afterstate, w);
            case Fixed::FiveByFour:
                return fixed_sum<FIVE_BY_FOUR>(afterstate, w);
            case Fixed::FourByFive:
                return fixed_sum<FOUR_BY_FIVE>(afterstate, w);
            case Fixed::None:
                break;
        }
        Features f;
        features(afterstate, f);
        return sum(f, [](const float& weight) { return weight; });
    }

  private:
    // The shapes with a path of their own (fixed_tuples.h).
    enum class Fixed : std::uint8_t { None, SixByFour, FiveByFour, FourByFive };

    // The offsets of any shape: the fixed paths' result, with loops.
    void general_offsets(Board b, std::uint32_t* out) const {
        const std::array<Board, SYMMETRY_COUNT> images = symmetric_images(b);
        unsigned n = 0;
        for (const Board image : images) {
            for (unsigned t = 0; t < tuple_count_; ++t) {
                std::uint64_t index = tuple_base_[t];
                for (unsigned r = run_begin_[t]; r < run_begin_[t + 1]; ++r) {
                    const CellRun run = runs_[r];
                    index += ((image >> run.shift) & run.mask) << run.dest;
                }
                out[n++] = static_cast<std::uint32_t>(index);
            }
        }
    }

    NetworkShape shape_;
    unsigned tuple_count_ = 0;
    unsigned stage_rank_count_ = 0;
    std::size_t stage_size_ = 0;
    std::array<Rank, MAX_STAGES> stage_ranks_{};
    std::array<std::uint32_t, MAX_TUPLES> tuple_base_{};
    std::array<std::uint8_t, MAX_TUPLES + 1> run_begin_{};
    std::array<CellRun, MAX_TUPLES * MAX_TUPLE_CELLS> runs_{};
    Fixed fixed_ = Fixed::None;
    WeightMemory weights_;
};

}  // namespace tessmarin
