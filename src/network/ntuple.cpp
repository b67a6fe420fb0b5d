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

}  // namespace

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
    for (const TupleCells& cells : shape.tuples) total += std::size_t{1} << (4 * cells.size());
    return total;
}

void FreeWeights::operator()(float* weights) const { std::free(weights); }

NTupleNetwork::NTupleNetwork(const NetworkShape& shape, float initial_weight)
    : shape_(shape),
      tuple_count_(static_cast<unsigned>(shape.tuples.size())),
      stage_rank_count_(static_cast<unsigned>(shape.stage_ranks.size())),
      stage_size_(weights_per_stage(shape)) {
    assert(!shape_fault(shape));
    std::copy(shape.stage_ranks.begin(), shape.stage_ranks.end(), stage_ranks_.begin());
    // 1. Each tuple's runs of consecutive cells, and where its weights start.
    std::uint32_t base = 0;
    unsigned run = 0;
    for (unsigned t = 0; t < tuple_count_; ++t) {
        const TupleCells& cells = shape.tuples[t];
        tuple_base_[t] = base;
        run_begin_[t] = static_cast<std::uint8_t>(run);
        for (std::size_t i = 0; i < cells.size();) {
            std::size_t end = i + 1;
            while (end < cells.size() && cells[end] == cells[end - 1] + 1) ++end;
            runs_[run++] = {static_cast<std::uint8_t>(4 * cells[i]),
                            static_cast<std::uint8_t>(4 * i),
                            static_cast<std::uint32_t>((std::uint64_t{1} << (4 * (end - i))) - 1)};
            i = end;
        }
        base += static_cast<std::uint32_t>(std::size_t{1} << (4 * cells.size()));
    }
    run_begin_[tuple_count_] = static_cast<std::uint8_t>(run);

    // 2. The weights.
    weights_ = allocate_weights(weight_count(), initial_weight);
}

WeightMemory allocate_weights(std::size_t count, float value) {
    const std::size_t bytes =
        (count * sizeof(float) + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    auto* memory = static_cast<float*>(std::aligned_alloc(HUGE_PAGE_BYTES, bytes));
    if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    std::fill(memory, memory + count, value);
    return WeightMemory(memory);
}

}  // namespace tessmarin
