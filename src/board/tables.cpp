#include "board/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace tessmarin {
namespace {

constexpr float SCORE_BASE = 200000.0f;
constexpr float EMPTY_WEIGHT = 270.0f;
constexpr float MERGE_WEIGHT = 700.0f;
constexpr float MONOTONICITY_WEIGHT = -47.0f;
constexpr float SIZE_WEIGHT = -11.0f;
constexpr float SIZE_EXPONENT = 3.5f;

// r^3.5 for every rank. The power function is deterministic, so computing it
// once per rank gives the same bits as calling it for every cell of every row.
std::array<float, 16> size_powers() {
    std::array<float, 16> powers{};
    for (unsigned r = 0; r < 16; ++r) powers[r] = std::pow(static_cast<float>(r), SIZE_EXPONENT);
    return powers;
}

float row_heuristic_with(Row row, const std::array<float, 16>& powers) {
    std::array<unsigned, 4> c{};
    for (unsigned i = 0; i < 4; ++i) c[i] = (unsigned{row} >> (4 * i)) & 0xFu;

    unsigned empty = 0;
    unsigned merges = 0;
    unsigned previous = 0;
    unsigned counter = 0;
    for (unsigned rank : c) {
        if (rank == 0) {
            ++empty;
            continue;
        }
        if (previous == rank) {
            ++counter;
        } else if (counter > 0) {
            merges += counter + 1;
            counter = 0;
        }
        previous = rank;
    }
    if (counter > 0) merges += counter + 1;

    float decreasing = 0.0f;
    float increasing = 0.0f;
    for (unsigned i = 0; i < 3; ++i) {
        const float a = static_cast<float>(c[i]);
        const float b = static_cast<float>(c[i + 1]);
        const float a4 = (a * a) * (a * a);
        const float b4 = (b * b) * (b * b);
        if (c[i] > c[i + 1]) {
            decreasing += a4 - b4;
        } else {
            increasing += b4 - a4;
        }
    }

    const float size = ((powers[c[0]] + powers[c[1]]) + powers[c[2]]) + powers[c[3]];

    float a = static_cast<float>(empty) * EMPTY_WEIGHT;
    a = a + SCORE_BASE;
    float m = static_cast<float>(merges) * MERGE_WEIGHT;
    m = m + a;
    float q = std::min(decreasing, increasing) * MONOTONICITY_WEIGHT;
    q = q + m;
    const float s = size * SIZE_WEIGHT;
    return q + s;
}

}  // namespace

Row slide_row(Row row) {
    std::array<unsigned, 4> tiles{};
    unsigned n = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned rank = (unsigned{row} >> (4 * i)) & 0xFu;
        if (rank != 0) tiles[n++] = rank;
    }
    unsigned result = 0;
    unsigned out = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned rank = tiles[i];
        if (i + 1 < n && tiles[i + 1] == rank) {
            rank = std::min(rank + 1, unsigned{MAX_RANK});
            ++i;
        }
        result |= rank << (4 * out++);
    }
    return static_cast<Row>(result);
}

float row_heuristic(Row row) { return row_heuristic_with(row, size_powers()); }

void FreeEngineTables::operator()(const EngineTables* tables) const {
    tables->~EngineTables();
    std::free(const_cast<EngineTables*>(tables));
}

EngineTablesPointer build_engine_tables() { return build_engine_tables(chosen_instruction_set()); }

EngineTablesPointer build_engine_tables(InstructionSet instruction_set) {
    // calloc, not new: the library's new, even its nothrow form, throws
    // inside on failure.
    void* memory = std::calloc(1, sizeof(EngineTables));
    if (memory == nullptr) return nullptr;
    EngineTables* tables = new (memory) EngineTables();  // zeroed
    tables->instruction_set = instruction_set;
    const auto powers = size_powers();
    for (std::uint32_t value = 0; value < ROW_COUNT; ++value) {
        const Row x = static_cast<Row>(value);
        const Row r = slide_row(x);
        tables->row_moves[x] |= static_cast<Row>(x ^ r);
        // Sliding toward cell 3 is the mirror image of sliding toward cell 0.
        const Row mirrored = reverse_row(x);
        tables->row_moves[mirrored] |= std::uint32_t{static_cast<Row>(mirrored ^ reverse_row(r))}
                                       << 16;
        tables->row_score[x] = row_heuristic_with(x, powers);
    }
    return EngineTablesPointer(tables);
}

}  // namespace tessmarin
