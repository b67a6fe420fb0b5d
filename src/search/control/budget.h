#pragma once

#include <cstdint>

#include "board/board.h"

namespace tessmarin {

// How much search a position gets: the deepest iteration worth running on it
// and, when the caller names no budget, the time it may take. All of these
// read the same features of the board: how many cells are empty, its largest
// tile and how many distinct tiles it holds.

// The default search deepens from FIRST_DEPTH and never passes MAX_DEPTH (the
// strong search goes deeper: control/strong_policy.h).
inline constexpr std::uint8_t FIRST_DEPTH = 3;
inline constexpr std::uint8_t MAX_DEPTH = 10;
// A smaller budget, 0 included, is raised to this one.
inline constexpr std::uint64_t MIN_BUDGET_MS = 10;

// The deepest iteration worth running on this board: more distinct tiles,
// fewer empty cells and larger tiles ask for more depth. Always 3..10.
std::uint8_t depth_cap(unsigned empty, Rank max_rank, unsigned distinct);

// How demanding a position is, 0 (crowded or holding a large tile) to 4
// (open and small): the row of the budget tables below that applies.
unsigned budget_tier(unsigned empty, Rank max_rank);

// The budget when the caller gives none: 100 to 650 ms.
std::uint64_t automatic_budget_ms(unsigned empty, Rank max_rank);

// The benchmark's fast automatic budget (--fast-auto): the same tiers with
// 10 to 60 ms.
std::uint64_t fast_automatic_budget_ms(unsigned empty, Rank max_rank);

}  // namespace tessmarin
