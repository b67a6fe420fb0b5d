/*
 * Converts between sixteen separate tile values and the packed board, which holds a four-bit rank
 * per cell with cell 0 in the lowest bits. Reading stops at the first bad tile.
 */
#include "board/codec.h"

#include <bit>

namespace tessmarin {

Expected<Rank, std::string> tile_rank(std::uint32_t value) {
    if (value == 0) return Rank{0};
    // Clearing the lowest set bit leaves zero only for a power of two: 6 & 5 = 4 is refused, while
    // 8 & 7 = 0 passes and gives rank 3.
    if ((value & (value - 1)) != 0) {
        return Expected<Rank, std::string>::failure("tile không hợp lệ: " + std::to_string(value));
    }
    const int rank = std::countr_zero(value);
    if (rank > MAX_RANK) {
        return Expected<Rank, std::string>::failure("tile " + std::to_string(value) +
                                                    " vượt giới hạn native 32768");
    }
    return static_cast<Rank>(rank);
}

Expected<Board, std::string> board_from_tiles(const TileList& tiles) {
    Board board = 0;
    for (unsigned cell = 0; cell < 16; ++cell) {
        const auto rank = tile_rank(tiles[cell]);
        if (!rank) return Expected<Board, std::string>::failure(rank.error());
        board |= Board{rank.value()} << (4 * cell);
    }
    return board;
}

TileList board_to_tiles(Board board) {
    TileList tiles{};
    for (unsigned cell = 0; cell < 16; ++cell) tiles[cell] = tile_value(cell_rank(board, cell));
    return tiles;
}

}  // namespace tessmarin
