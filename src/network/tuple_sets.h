#pragma once

// The tuple sets a trainer can be asked for by name (cells k = 4 * row +
// column, each tuple shared over the eight symmetries).

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "network/ntuple.h"

namespace tessmarin {

struct TupleSet {
    std::string_view name;
    std::vector<TupleCells> tuples;
};

// "6x4": four 6-tuples, two straight (a row and the row below, two cells of
// the next) and two rectangles of 2x3, 256 MiB of floats a stage. "5x4": the
// same four with the last cell dropped, 16 MiB a stage, which fits the last
// level cache. "4x5": the two kinds of row and the three kinds of 2x2 square,
// 1.25 MiB a stage.
inline std::vector<TupleSet> tuple_sets() {
    return {
        {"6x4", {{0, 1, 2, 3, 4, 5}, {4, 5, 6, 7, 8, 9}, {0, 1, 2, 4, 5, 6}, {4, 5, 6, 8, 9, 10}}},
        {"5x4", {{0, 1, 2, 3, 4}, {4, 5, 6, 7, 8}, {0, 1, 2, 4, 5}, {4, 5, 6, 8, 9}}},
        {"4x5", {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5}, {1, 2, 5, 6}, {5, 6, 9, 10}}},
    };
}

inline std::optional<std::vector<TupleCells>> named_tuple_set(std::string_view name) {
    for (const TupleSet& set : tuple_sets()) {
        if (set.name == name) return set.tuples;
    }
    return std::nullopt;
}

}  // namespace tessmarin
