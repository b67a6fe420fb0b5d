#include "search/recursion/spawn_moves.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "search/fixtures.h"

namespace tessmarin::detail {
namespace {

using search_test::board_of;
using search_test::tables;

// Boards from crowded to open, with small and large tiles, and every
// position of the search vectors' kind: each spawn on them is checked.
std::vector<Board> sample_boards() {
    std::vector<Board> boards = {
        board_of({2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        board_of({2048, 1024, 32, 8, 256, 128, 16, 4, 2, 64, 8, 8, 0, 2, 0, 4}),
        board_of({4096, 1024, 256, 16, 2048, 128, 32, 4, 64, 8, 2, 0, 2, 4, 0, 0}),
        board_of({32768, 32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}),
        board_of({4, 8, 4, 8, 8, 4, 8, 4, 4, 8, 4, 8, 8, 4, 8, 0}),  // one gap, no merge
    };
    std::mt19937_64 rng(20);
    while (boards.size() < 400) {
        Board b = 0;
        for (unsigned cell = 0; cell < 16; ++cell) {
            const auto r = static_cast<unsigned>(rng() % 16);
            b |= Board{r < 5 ? 0u : r - 4} << (4 * cell);
        }
        if (empty_cell_flags(b) != 0) boards.push_back(b);
    }
    return boards;
}

// Every spawn of a 2 or a 4 on every sample board: its moves, their hashes,
// the legal ones and the leaf scores as the board functions give them one by
// one, bit for bit.
template <typename Lines>
void check_spawn_moves() {
    for (const Board board : sample_boards()) {
        const Lines lines(tables(), board);
        EXPECT_EQ(Lines::empty_cells(board), count_empty(board));
        for (Board rest = empty_cell_flags(board); rest != 0; rest &= rest - 1) {
            const auto shift = static_cast<unsigned>(std::countr_zero(rest));
            for (const Rank rank : {Rank{1}, Rank{2}}) {
                SCOPED_TRACE(::testing::Message() << std::hex << board << " bit " << std::dec
                                                  << shift << " rank " << int{rank});
                const Board spawned = board | (Board{rank} << shift);
                ASSERT_EQ(lines.spawned(shift, rank), spawned);
                MoveDeltas expected{};
                MoveHashes expected_hashes{};
                float best = NO_MOVE;
                for (Direction dir : DIRECTIONS) {
                    const std::uint64_t d = move_delta(tables(), spawned, dir);
                    expected[index_of(dir)] = d;
                    expected_hashes[index_of(dir)] = board_hash(spawned ^ d);
                    if (d != 0) best = std::max(best, evaluate_board(tables(), spawned ^ d));
                }
                MoveDeltas delta{};
                MoveHashes hashes{};
                ASSERT_EQ(lines.moves_after(shift, rank, delta, hashes), legal_moves(expected));
                ASSERT_EQ(delta, expected);
                ASSERT_EQ(hashes, expected_hashes);
                const LeafMoves leaves = lines.leaf_moves_after(shift, rank);
                ASSERT_EQ(leaves.legal,
                          static_cast<unsigned>(std::popcount(legal_moves(expected))));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(leaves.best),
                          std::bit_cast<std::uint32_t>(best));
            }
        }
    }
}

TEST(SpawnMoves, PortableLinesMatchTheBoardFunctions) { check_spawn_moves<PortableSpawnMoves>(); }

#if TESSMARIN_HAS_AVX2_PATH
TEST(SpawnMoves, Avx2SpawnMovesMatchTheBoardFunctions) {
    if (!processor_runs_avx2_path()) GTEST_SKIP() << "this processor has no AVX2 path";
    check_spawn_moves<Avx2SpawnMoves>();
}
#endif

}  // namespace
}  // namespace tessmarin::detail
