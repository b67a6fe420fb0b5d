#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "board/board.h"
#include "board/evaluation.h"
#include "util/instruction_set.h"

namespace tessmarin {

inline constexpr std::size_t ROW_COUNT = 65536;

// The two per-row tables every move and every score is read from, 512 KiB in
// all, and the instruction set the search reads them with. A move entry holds
// the change (old XOR new) that LEFT makes to the row in its low 16 bits and
// the change RIGHT makes in its high 16 bits: a zero half means the row cannot
// move that way, a whole board is updated with one XOR, and one read serves
// both directions. A column is read as a row of the transposed board, where UP
// is LEFT and DOWN is RIGHT, so the same table serves all four directions.
struct EngineTables {
    std::array<std::uint32_t, ROW_COUNT> row_moves;  // LEFT change | RIGHT change << 16
    std::array<float, ROW_COUNT> row_score;          // heuristic score of the line
    InstructionSet instruction_set = InstructionSet::Portable;
};

// The halves of a row_moves entry.
constexpr Row left_change(std::uint32_t moves) { return static_cast<Row>(moves & 0xFFFF); }
constexpr Row right_change(std::uint32_t moves) { return static_cast<Row>(moves >> 16); }

// Gives back the memory of tables that build_engine_tables made.
struct FreeEngineTables {
    void operator()(const EngineTables* tables) const;
};
using EngineTablesPointer = std::unique_ptr<const EngineTables, FreeEngineTables>;

// Builds both tables in one pass over every row value, for the instruction
// set chosen at start-up (chosen_instruction_set()). Runs at every start.
// Null when the system refuses their memory. Nothing is thrown then, not even
// from inside the allocation: a program that short of memory may lack the
// memory an exception needs, and would abort.
EngineTablesPointer build_engine_tables();
EngineTablesPointer build_engine_tables(InstructionSet instruction_set);

// The rule of one move on one row, toward cell 0: tiles slide over gaps, equal
// neighbours merge once, pairing from cell 0; two 32768 tiles give one 32768.
Row slide_row(Row row);

// Cell i moved to cell 3 - i.
constexpr Row reverse_row(Row x) {
    return static_cast<Row>(((x & 0xF) << 12) | ((x & 0xF0) << 4) | ((x >> 4) & 0xF0) | (x >> 12));
}

// Per-line score: 200000 + 270*empty + 700*merges - 47*min(D, I) - 11*S, each
// step rounded to single precision in that order (evaluation.h).
float row_heuristic(Row row);

// Fills `tables.row_score` with the line scores of `evaluation`.
void score_rows(EngineTables& tables, const Evaluation& evaluation);

// A copy of `tables` whose line scores are those of `evaluation`; null when
// the system refuses its memory.
EngineTablesPointer tables_with(const EngineTables& tables, const Evaluation& evaluation);

}  // namespace tessmarin
