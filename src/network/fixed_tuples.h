#pragma once

// The tuple sets the program knows by name, as constants, and the feature
// offsets of a board for each of them computed with every shift and mask known
// to the compiler: no loop is left, and each feature costs four instructions
// or so (a shift, a mask, a shift and an add per run of consecutive cells).
// A network of one of these shapes takes this path; any other shape takes the
// general one (NTupleNetwork::features), which gives the same offsets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "board/board.h"
#include "network/symmetry.h"

namespace tessmarin {

inline constexpr unsigned MIN_TUPLE_CELLS = 4;
inline constexpr unsigned MAX_TUPLE_CELLS = 6;

// The cells of a tuple in ascending order; the first `size` count.
struct FixedTuple {
    std::array<std::uint8_t, MAX_TUPLE_CELLS> cells;
    unsigned size;
};

// A run of consecutive cells: the image shifted right by `shift`, masked,
// lands at bit `dest` of the tuple's index.
struct CellRun {
    unsigned shift = 0;
    unsigned dest = 0;
    std::uint64_t mask = 0;
};

struct TupleRuns {
    std::array<CellRun, MAX_TUPLE_CELLS> runs{};
    unsigned count = 0;
};

constexpr TupleRuns runs_of(const std::uint8_t* cells, std::size_t size) {
    TupleRuns out;
    for (std::size_t i = 0; i < size;) {
        std::size_t end = i + 1;
        while (end < size && cells[end] == cells[end - 1] + 1) ++end;
        out.runs[out.count++] = {4u * cells[i], 4u * static_cast<unsigned>(i),
                                 (std::uint64_t{1} << (4 * (end - i))) - 1};
        i = end;
    }
    return out;
}

template <std::size_t T>
struct FixedSet {
    std::string_view name;
    std::array<FixedTuple, T> tuples;
    std::array<TupleRuns, T> runs{};
    std::array<std::uint32_t, T> base{};  // where each tuple's weights start

    constexpr FixedSet(std::string_view set_name, std::array<FixedTuple, T> set_tuples)
        : name(set_name), tuples(set_tuples) {
        std::uint32_t at = 0;
        for (std::size_t t = 0; t < T; ++t) {
            runs[t] = runs_of(tuples[t].cells.data(), tuples[t].size);
            base[t] = at;
            at += std::uint32_t{1} << (4 * tuples[t].size);
        }
    }
};

// Four 6-tuples: a row and two cells of the next (twice, one row apart) and
// two 2x3 rectangles: 256 MiB of floats a stage.
inline constexpr FixedSet<4> SIX_BY_FOUR{"6x4",
                                         {{{{0, 1, 2, 3, 4, 5}, 6},
                                           {{4, 5, 6, 7, 8, 9}, 6},
                                           {{0, 1, 2, 4, 5, 6}, 6},
                                           {{4, 5, 6, 8, 9, 10}, 6}}}};
// The same four less their last cell: 16 MiB a stage, which fits the last
// level cache.
inline constexpr FixedSet<4> FIVE_BY_FOUR{
    "5x4",
    {{{{0, 1, 2, 3, 4}, 5}, {{4, 5, 6, 7, 8}, 5}, {{0, 1, 2, 4, 5}, 5}, {{4, 5, 6, 8, 9}, 5}}}};
// The two kinds of row and the three kinds of 2x2 square: 1.25 MiB a stage.
inline constexpr FixedSet<5> FOUR_BY_FIVE{"4x5",
                                          {{{{0, 1, 2, 3}, 4},
                                            {{4, 5, 6, 7}, 4},
                                            {{0, 1, 4, 5}, 4},
                                            {{1, 2, 5, 6}, 4},
                                            {{5, 6, 9, 10}, 4}}}};

namespace detail {

template <const auto& SET, std::size_t T, std::size_t... R>
inline std::uint32_t fixed_index(Board image, std::index_sequence<R...>) {
    constexpr auto& runs = SET.runs[T].runs;
    const std::uint64_t index =
        ((((image >> runs[R].shift) & runs[R].mask) << runs[R].dest) + ... + std::uint64_t{0});
    return SET.base[T] + static_cast<std::uint32_t>(index);
}

template <const auto& SET, std::size_t... K>
inline void fixed_offsets(const std::array<Board, SYMMETRY_COUNT>& images, std::uint32_t* out,
                          std::index_sequence<K...>) {
    constexpr std::size_t T = SET.tuples.size();
    ((out[K] = fixed_index<SET, K % T>(images[K / T],
                                       std::make_index_sequence<SET.runs[K % T].count>{})),
     ...);
}

template <const auto& SET, std::size_t... K>
inline float fixed_sum(const std::array<Board, SYMMETRY_COUNT>& images, const float* weights,
                       std::index_sequence<K...>) {
    constexpr std::size_t T = SET.tuples.size();
    float total = 0.0f;
    ((total += weights[fixed_index<SET, K % T>(images[K / T],
                                               std::make_index_sequence<SET.runs[K % T].count>{})]),
     ...);
    return total;
}

}  // namespace detail

// The offsets of the board's features for the set SET, image by image
// (symmetric_images' order), tuple by tuple: 8 times its tuple count of them.
template <const auto& SET>
inline void fixed_offsets(Board b, std::uint32_t* out) {
    detail::fixed_offsets<SET>(symmetric_images(b), out,
                               std::make_index_sequence<SYMMETRY_COUNT * SET.tuples.size()>{});
}

// The sum of the weights those offsets select, added in their order: the same
// float as adding them from the offsets, without storing the offsets.
template <const auto& SET>
inline float fixed_sum(Board b, const float* weights) {
    return detail::fixed_sum<SET>(symmetric_images(b), weights,
                                  std::make_index_sequence<SYMMETRY_COUNT * SET.tuples.size()>{});
}

}  // namespace tessmarin
