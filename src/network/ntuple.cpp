/*
 * Validates network shapes, and builds a network's lookup tables and weight memory. shape_fault
 * must accept a shape before the constructor gets it, because the tables are arrays of fixed size.
 * The constructor lays the tuples' weights end to end, splits each tuple into runs of cells, picks
 * a specialised path if the shape equals a known set, and allocates the weights for all stages
 * last.
 */
#include "network/ntuple.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tessmarin {
namespace {

// Transparent huge pages cover only whole, aligned 2 MiB blocks: a 6-tuple's
// 64 MiB of weights then costs 32 TLB entries instead of 16,384, which matters
// for loads that land anywhere in it.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// The sizes are compared first, so std::equal reads no more of the fixed cells than the tuple has.
template <std::size_t T>
bool same_tuples(const NetworkShape& shape, const FixedSet<T>& set) {
    if (shape.tuples.size() != T) return false;
    for (std::size_t t = 0; t < T; ++t) {
        const TupleCells& cells = shape.tuples[t];
        const FixedTuple& fixed = set.tuples[t];
        if (cells.size() != fixed.size ||
            !std::equal(cells.begin(), cells.end(), fixed.cells.begin())) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns the first fault found, tuples before stage ranks.
std::optional<std::string> shape_fault(const NetworkShape& shape) {
    if (shape.tuples.empty() || shape.tuples.size() > MAX_TUPLES) {
        return "it needs 1 to " + std::to_string(MAX_TUPLES) + " tuples, not " +
               std::to_string(shape.tuples.size());
    }
    for (std::size_t t = 0; t < shape.tuples.size(); ++t) {
        const TupleCells& cells = shape.tuples[t];
        const std::string name = "tuple " + std::to_string(t + 1);
        if (cells.size() < MIN_TUPLE_CELLS || cells.size() > MAX_TUPLE_CELLS) {
            return name + " has " + std::to_string(cells.size()) + " cells, not " +
                   std::to_string(MIN_TUPLE_CELLS) + " to " + std::to_string(MAX_TUPLE_CELLS);
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i] > 15) return name + " names cell " + std::to_string(cells[i]);
            // Strict ascent also rules out repeated cells.
            if (i > 0 && cells[i] <= cells[i - 1]) {
                return name + " does not list its cells in ascending order, each once";
            }
        }
    }
    if (shape.stage_ranks.size() + 1 > MAX_STAGES) {
        return "it has " + std::to_string(shape.stage_ranks.size() + 1) + " stages, at most " +
               std::to_string(MAX_STAGES);
    }
    for (std::size_t i = 0; i < shape.stage_ranks.size(); ++i) {
        const Rank rank = shape.stage_ranks[i];
        if (rank < 1 || rank > MAX_RANK || (i > 0 && rank <= shape.stage_ranks[i - 1])) {
            return "its stage ranks must ascend from 1 to " + std::to_string(MAX_RANK);
        }
    }
    return std::nullopt;
}

std::size_t weights_per_stage(const NetworkShape& shape) {
    std::size_t total = 0;
    // Each cell takes four bits of the index, so 4 cells need 2^16 = 65,536 weights and 6 cells
    // need 2^24 = 16,777,216.
    for (const TupleCells& cells : shape.tuples) total += std::size_t{1} << (4 * cells.size());
    return total;
}

// Memory from std::aligned_alloc must go back through std::free, not delete[].
void FreeWeights::operator()(float* weights) const { std::free(weights); }

// The rank count starts at its full value, so all stages are open in a new network.
NTupleNetwork::NTupleNetwork(const NetworkShape& shape, float initial_weight)
    : shape_(shape),
      tuple_count_(static_cast<unsigned>(shape.tuples.size())),
      stage_rank_count_(static_cast<unsigned>(shape.stage_ranks.size())),
      stage_size_(weights_per_stage(shape)) {
    assert(!shape_fault(shape));
    std::copy(shape.stage_ranks.begin(), shape.stage_ranks.end(), stage_ranks_.begin());
    // 1. Each tuple's runs of consecutive cells, where its weights start, and
    // the fixed path of the shape if it has one.
    std::uint32_t base = 0;
    // Counts runs across all tuples: those of tuple t are runs_[run_begin_[t]] up to, but not
    // including, runs_[run_begin_[t + 1]].
    unsigned run = 0;
    for (unsigned t = 0; t < tuple_count_; ++t) {
        const TupleCells& cells = shape.tuples[t];
        const TupleRuns runs = runs_of(cells.data(), cells.size());
        // With tuples of 6 and 4 cells the bases are 0 and 16,777,216. The largest valid shape
        // needs 2^27 weights a stage, so offsets fit in 32 bits.
        tuple_base_[t] = base;
        run_begin_[t] = static_cast<std::uint8_t>(run);
        for (unsigned r = 0; r < runs.count; ++r) runs_[run++] = runs.runs[r];
        base += static_cast<std::uint32_t>(std::size_t{1} << (4 * cells.size()));
    }
    // Closes the last tuple's range, which is why the array has one entry more than MAX_TUPLES.
    run_begin_[tuple_count_] = static_cast<std::uint8_t>(run);
    // A shape that equals none of the sets keeps Fixed::None and takes the general loops.
    if (same_tuples(shape, SIX_BY_FOUR)) fixed_ = Fixed::SixByFour;
    if (same_tuples(shape, FIVE_BY_FOUR)) fixed_ = Fixed::FiveByFour;
    if (same_tuples(shape, FOUR_BY_FIVE)) fixed_ = Fixed::FourByFive;

    // 2. The weights.
    weights_ = allocate_weights(weight_count(), initial_weight);
}

WeightMemory allocate_weights(std::size_t count, float value) {
    // std::aligned_alloc wants a size that is a multiple of the alignment, so 65,536 floats (256
    // KiB) take a whole 2 MiB block.
    const std::size_t bytes =
        (count * sizeof(float) + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    auto* memory = static_cast<float*>(std::aligned_alloc(HUGE_PAGE_BYTES, bytes));
    if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Asked before std::fill first touches the pages, so that they can be huge from the start. It
    // is only advice: the result is ignored, since ordinary pages work as well.
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    // Only `count` floats are set; the padding after them stays uninitialised.
    std::fill(memory, memory + count, value);
    return WeightMemory(memory);
}

}  // namespace tessmarin
