#pragma once

// The tuple sets a trainer can be asked for by name (fixed_tuples.h: cells
// k = 4 * row + column, each tuple shared over the eight symmetries).

#include <string_view>
#include <vector>

#include "network/fixed_tuples.h"
#include "network/ntuple.h"

namespace tessmarin {

struct TupleSet {
    std::string_view name;
    std::vector<TupleCells> tuples;
};

template <std::size_t T>
TupleSet tuple_set(const FixedSet<T>& set) {
    TupleSet out{set.name, {}};
    for (const FixedTuple& tuple : set.tuples) {
        out.tuples.emplace_back(tuple.cells.begin(), tuple.cells.begin() + tuple.size);
    }
    return out;
}

// 6x4, 5x4 and 4x5, in that order.
inline std::vector<TupleSet> tuple_sets() {
    return {tuple_set(SIX_BY_FOUR), tuple_set(FIVE_BY_FOUR), tuple_set(FOUR_BY_FIVE)};
}

inline std::optional<std::vector<TupleCells>> named_tuple_set(std::string_view name) {
    for (const TupleSet& set : tuple_sets()) {
        if (set.name == name) return set.tuples;
    }
    return std::nullopt;
}

}  // namespace tessmarin
