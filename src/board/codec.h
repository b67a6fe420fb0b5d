#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "board/board.h"
#include "util/expected.h"

namespace tessmarin {

// Sixteen tile values in cell order: top row left to right first.
using TileList = std::array<std::uint32_t, 16>;

// The rank of a tile value; 0 and 1 are an empty cell. Fails with the
// Vietnamese message the protocol sends back for a bad value.
Expected<Rank, std::string> tile_rank(std::uint32_t value);

constexpr std::uint32_t tile_value(Rank rank) { return rank == 0 ? 0u : std::uint32_t{1} << rank; }

// The first invalid value in cell order decides the error.
Expected<Board, std::string> board_from_tiles(const TileList& tiles);

TileList board_to_tiles(Board board);

}  // namespace tessmarin
