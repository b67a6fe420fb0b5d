#pragma once

#include <array>

#include "board/board.h"

namespace tessmarin {

// The board seen in a mirror beside it: column c becomes column 3 - c.
constexpr Board mirror_columns(Board b) {
    return ((b & 0x000F000F000F000FULL) << 12) | ((b & 0x00F000F000F000F0ULL) << 4) |
           ((b >> 4) & 0x00F000F000F000F0ULL) | ((b >> 12) & 0x000F000F000F000FULL);
}

// The board upside down: row r becomes row 3 - r.
constexpr Board flip_rows(Board b) {
    return (b << 48) | ((b << 16) & 0x0000FFFF00000000ULL) | ((b >> 16) & 0x00000000FFFF0000ULL) |
           (b >> 48);
}

inline constexpr unsigned SYMMETRY_COUNT = 8;

// The eight images of a board under the square's symmetries, in a fixed
// order: the board, mirrored, flipped, both; then the transposes of those
// four. Any image's images are the same eight boards in another order.
constexpr std::array<Board, SYMMETRY_COUNT> symmetric_images(Board b) {
    const Board m = mirror_columns(b);
    const Board f = flip_rows(b);
    const Board mf = flip_rows(m);
    return {b, m, f, mf, transpose(b), transpose(m), transpose(f), transpose(mf)};
}

}  // namespace tessmarin
