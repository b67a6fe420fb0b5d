/*
 * Tests sliding and merging on packed boards in four directions. Hand-written lines fix the rule
 * first, then a plain cell-by-cell model serves as the reference for the table-driven apply_move,
 * over the full set of line values and over random boards. Table entries hold the XOR between the
 * old and new line, so a delta of zero means that the move changes nothing.
 */
#include "board/moves.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "support/tables.h"

namespace tessmarin {
namespace {

using testing::tables;

using Line = std::array<unsigned, 4>;

// Places a line in row 1 (for LEFT and RIGHT) or column 2 (for UP and DOWN),
// cell 0 at the left or top end.
Board place(const Line& cells, bool as_column) {
    Board b = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned cell = as_column ? 4 * i + 2 : 4 + i;
        // The rank is widened to Board before the shift, because cell 14 needs a shift of 56 bits,
        // too far for a 32-bit unsigned.
        b |= Board{cells[i]} << (4 * cell);
    }
    return b;
}

TEST(Moves, RowRuleInAllFourDirections) {
    struct Case {
        Line row, toward_start, toward_end;
    };
    // Cells are ranks, not tile values. Pairs merge from the side the tiles move toward, so 1, 1,
    // 1, 0 becomes 2, 1 at the start but 1, 2 at the end. A merged tile does not merge again in
    // the same move, and two tiles of rank 15 merge into one that stays at 15.
    const Case cases[] = {
        {{1, 1, 1, 1}, {2, 2, 0, 0}, {0, 0, 2, 2}},
        {{1, 1, 1, 0}, {2, 1, 0, 0}, {0, 0, 1, 2}},
        {{0, 1, 1, 1}, {2, 1, 0, 0}, {0, 0, 1, 2}},
        {{1, 1, 2, 0}, {2, 2, 0, 0}, {0, 0, 2, 2}},
        {{2, 1, 1, 0}, {2, 2, 0, 0}, {0, 0, 2, 2}},
        {{2, 2, 1, 1}, {3, 2, 0, 0}, {0, 0, 3, 2}},
        {{1, 0, 0, 1}, {2, 0, 0, 0}, {0, 0, 0, 2}},
        {{14, 14, 15, 0}, {15, 15, 0, 0}, {0, 0, 15, 15}},
        {{15, 15, 0, 0}, {15, 0, 0, 0}, {0, 0, 0, 15}},
        {{15, 15, 15, 15}, {15, 15, 0, 0}, {0, 0, 15, 15}},
        {{1, 2, 1, 2}, {1, 2, 1, 2}, {1, 2, 1, 2}},
        {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "row " << c.row[0] << c.row[1] << c.row[2] << c.row[3]);
        EXPECT_EQ(apply_move(tables(), place(c.row, false), Direction::Left),
                  place(c.toward_start, false));
        EXPECT_EQ(apply_move(tables(), place(c.row, false), Direction::Right),
                  place(c.toward_end, false));
        EXPECT_EQ(apply_move(tables(), place(c.row, true), Direction::Up),
                  place(c.toward_start, true));
        EXPECT_EQ(apply_move(tables(), place(c.row, true), Direction::Down),
                  place(c.toward_end, true));
        // A zero delta must agree with an unchanged line, since it is how an illegal move is
        // recognised.
        EXPECT_EQ(move_delta(tables(), place(c.row, false), Direction::Left) == 0,
                  c.row == c.toward_start);
    }
}

TEST(Moves, TableEntriesForFourTwos) {
    // Moving left turns 0x1111 into 0x0022, and 0x1111 ^ 0x0022 = 0x1133. Moving right gives
    // 0x2200, hence 0x3311.
    EXPECT_EQ(left_change(tables().row_moves[0x1111]), 0x1133);
    EXPECT_EQ(right_change(tables().row_moves[0x1111]), 0x3311);
    // A column's cells lie 16 bits apart, so the four digits of a row change are spread to that
    // spacing before they can be applied to a column.
    EXPECT_EQ(spread_row(0x1133), 0x0001000100030003ULL);
}

TEST(Moves, BoardsWithoutMoves) {
    // Neighbours differ along both rows and columns and no cell is empty, so nothing can slide or
    // merge.
    const Board checkerboard = 0x1212212112122121ULL;
    for (Direction dir : DIRECTIONS) {
        EXPECT_EQ(move_delta(tables(), 0, dir), 0u);
        EXPECT_EQ(move_delta(tables(), checkerboard, dir), 0u);
    }
    const Board bottom = Board{4} << (4 * 14);  // row 3, column 2
    EXPECT_EQ(apply_move(tables(), bottom, Direction::Up), Board{4} << (4 * 2));
    EXPECT_EQ(move_delta(tables(), bottom, Direction::Down), 0u);
}

// A cell-by-cell model of one move, written independently of the tables.
Board model_move(Board b, Direction dir) {
    std::array<std::array<unsigned, 4>, 4> g{};
    for (unsigned cell = 0; cell < 16; ++cell) g[cell / 4][cell % 4] = cell_rank(b, cell);
    // Walk each line from the side the tiles move toward.
    auto at = [&](unsigned line, unsigned step) -> unsigned& {
        switch (dir) {
            case Direction::Left:
                return g[line][step];
            case Direction::Right:
                return g[line][3 - step];
            case Direction::Up:
                return g[step][line];
            case Direction::Down:
                return g[3 - step][line];
        }
        return g[0][0];
    };
    for (unsigned line = 0; line < 4; ++line) {
        std::array<unsigned, 4> out{};
        unsigned n = 0;
        // Starts true so that the first tile is appended without reading out[n - 1] while n is 0.
        // For 1, 1, 2 the second tile merges to 2 and sets the flag, which keeps the third from
        // merging with it: the result is 2, 2.
        bool last_merged = true;
        for (unsigned step = 0; step < 4; ++step) {
            const unsigned v = at(line, step);
            if (v == 0) continue;
            if (!last_merged && out[n - 1] == v) {
                // Rank 16 would not fit in four bits and would corrupt the next cell when the
                // board is packed.
                out[n - 1] = v == 15 ? 15 : v + 1;
                last_merged = true;
            } else {
                out[n++] = v;
                last_merged = false;
            }
        }
        // Unused places in out are zero, so this also clears the cells that tiles have left.
        for (unsigned step = 0; step < 4; ++step) at(line, step) = out[step];
    }
    Board result = 0;
    for (unsigned cell = 0; cell < 16; ++cell) result |= Board{g[cell / 4][cell % 4]} << (4 * cell);
    return result;
}

// Every row value, as a row and as a column, in all four directions: the
// single table that serves them all agrees with the model on every entry.
TEST(Moves, EveryLineMatchesTheModelInEveryDirection) {
    for (std::uint32_t value = 0; value < 65536; ++value) {
        Line cells{};
        for (unsigned i = 0; i < 4; ++i) cells[i] = cell_rank(static_cast<Row>(value), i);
        for (const bool as_column : {false, true}) {
            const Board b = place(cells, as_column);
            for (Direction dir : DIRECTIONS) {
                ASSERT_EQ(apply_move(tables(), b, dir), model_move(b, dir))
                    << std::hex << value << " " << direction_name(dir);
            }
        }
    }
}

TEST(Moves, MatchCellByCellModelOnRandomBoards) {
    std::mt19937_64 rng(2048);
    for (int i = 0; i < 20000; ++i) {
        // Small ranks and many empty cells make merges and slides common.
        Board b = 0;
        for (unsigned cell = 0; cell < 16; ++cell) {
            const unsigned r = static_cast<unsigned>(rng() % 8);
            // Three draws in eight leave the cell empty. The rest give ranks 1 to 5, or on every
            // fifth board ranks 11 to 15, which brings the cap at 15 into play.
            const unsigned rank = r < 3 ? 0 : (i % 5 == 0 ? 11 + r % 5 : r - 2);
            b |= Board{rank} << (4 * cell);
        }
        for (Direction dir : DIRECTIONS) {
            ASSERT_EQ(apply_move(tables(), b, dir), model_move(b, dir))
                << std::hex << b << " " << direction_name(dir);
        }
    }
}

}  // namespace
}  // namespace tessmarin
