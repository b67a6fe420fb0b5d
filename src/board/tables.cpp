/*
 * Fills the lookup tables by working out the slide and the score of every possible row once.
 * Tables live in calloc memory, and a refused allocation comes back as a null pointer that callers
 * must test. Other constants are applied to a full copy, so tables already in use are not changed.
 */
#include "board/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace tessmarin {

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
        // The merged tile is written out and both sources are passed over, so it cannot merge
        // again: ranks 1 1 2 become 2 2, not 3.
        if (i + 1 < n && tiles[i + 1] == rank) {
            // The cap keeps the rank within its four bits; 16 would spill into the next cell.
            rank = std::min(rank + 1, unsigned{MAX_RANK});
            ++i;
        }
        result |= rank << (4 * out++);
    }
    return static_cast<Row>(result);
}

float row_heuristic(Row row) { return row_heuristic(row, Evaluation{}); }

void score_rows(EngineTables& tables, const Evaluation& evaluation) {
    for (std::uint32_t value = 0; value < ROW_COUNT; ++value) {
        tables.row_score[value] = row_heuristic(static_cast<Row>(value), evaluation);
    }
}

EngineTablesPointer tables_with(const EngineTables& tables, const Evaluation& evaluation) {
    void* memory = std::calloc(1, sizeof(EngineTables));
    if (memory == nullptr) return nullptr;
    EngineTables* copy = new (memory) EngineTables(tables);
    score_rows(*copy, evaluation);
    return EngineTablesPointer(copy);
}

// The object was built by placement new in calloc memory, so it is destroyed by hand and released
// with free; delete would not match.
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
    for (std::uint32_t value = 0; value < ROW_COUNT; ++value) {
        const Row x = static_cast<Row>(value);
        const Row r = slide_row(x);
        // Each entry's halves come from different passes, hence the OR into zeroed memory. Row
        // 0x0010 slides to 0x0001, giving 0x0011 as its LEFT half; its mirror 0x0100 gets 0x1100
        // as its RIGHT half.
        tables->row_moves[x] |= static_cast<Row>(x ^ r);
        // Sliding toward cell 3 is the mirror image of sliding toward cell 0.
        const Row mirrored = reverse_row(x);
        tables->row_moves[mirrored] |= std::uint32_t{static_cast<Row>(mirrored ^ reverse_row(r))}
                                       << 16;
    }
    score_rows(*tables, Evaluation{});
    return EngineTablesPointer(tables);
}

}  // namespace tessmarin
