#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "board/board.h"
#include "board/moves.h"
#include "board/tables.h"
#include "search/tables/table_core.h"
#include "util/instruction_set.h"

#if TESSMARIN_HAS_AVX2_PATH
#include <immintrin.h>
#endif

namespace tessmarin::detail {

// The change each direction makes to a board, indexed by Direction.
using MoveDeltas = std::array<std::uint64_t, 4>;

// The best value of a move node before any move has been tried.
inline constexpr float NO_MOVE = -std::numeric_limits<float>::infinity();

// Table hashes of the moved boards, indexed by Direction.
using MoveHashes = std::array<std::uint64_t, 4>;

// One bit per direction whose delta is not zero: the legal moves.
inline unsigned legal_moves(const MoveDeltas& delta) {
    return unsigned{delta[0] != 0} | (unsigned{delta[1] != 0} << 1) |
           (unsigned{delta[2] != 0} << 2) | (unsigned{delta[3] != 0} << 3);
}

// Set bits of a 4-bit value, from a table packed in one constant (no
// dependence on a population-count instruction).
constexpr unsigned bit_count_of_nibble(unsigned x) {
    return static_cast<unsigned>((0x4332322132212110ULL >> (4 * x)) & 0xF);
}
static_assert(bit_count_of_nibble(0) == 0 && bit_count_of_nibble(7) == 3 &&
              bit_count_of_nibble(10) == 2 && bit_count_of_nibble(15) == 4);

// A move node whose chance children are all leaves, scored in one go.
struct LeafMoves {
    unsigned legal;  // legal moves: the leaf chance nodes to count
    float best;      // their best static score; NO_MOVE without a legal move
};

// The leaf move node on `board`, whose moves change it by `delta`. Equal
// scores are equal bit for bit (no score is -0 or NaN), so the best does not
// depend on the order of the moves.
inline LeafMoves leaf_moves(const EngineTables& tables, Board board, const MoveDeltas& delta) {
    // Looping over the set bits of the legal moves, rather than testing each
    // direction, spares a hard-to-predict branch per direction.
    const unsigned legal = legal_moves(delta);
    float best = NO_MOVE;
    for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
        const auto dir = static_cast<unsigned>(std::countr_zero(rest));
        best = std::max(best, evaluate_board(tables, board ^ delta[dir]));
    }
    return {bit_count_of_nibble(legal), best};
}

// The moves of a chance node's board line by line: rows for LEFT and RIGHT,
// columns (rows of the transposed board) for UP and DOWN. A spawn changes one
// row and one column, so the moves after it take one table read for its row
// and one for its column, and the other lines' changes from here.
class PortableSpawnMoves {
  public:
    PortableSpawnMoves(const EngineTables& tables, Board board)
        : tables_(tables), board_(board), cols_(transpose(board)) {
        Board up_cols = 0, down_cols = 0;
        for (unsigned i = 0; i < 4; ++i) {
            rows_[i] = tables.row_moves[row_of(board, i)];
            columns_[i] = tables.row_moves[row_of(cols_, i)];
            whole_[index_of(Direction::Left)] |= std::uint64_t{left_change(rows_[i])} << (16 * i);
            whole_[index_of(Direction::Right)] |= std::uint64_t{right_change(rows_[i])} << (16 * i);
            up_cols |= std::uint64_t{left_change(columns_[i])} << (16 * i);
            down_cols |= std::uint64_t{right_change(columns_[i])} << (16 * i);
        }
        whole_[index_of(Direction::Up)] = transpose(up_cols);
        whole_[index_of(Direction::Down)] = transpose(down_cols);
    }

    // The board with a tile of `rank` at bit `shift`.
    Board spawned(unsigned shift, Rank rank) const { return board_ | (Board{rank} << shift); }

    // The deltas of spawned(shift, rank).
    MoveDeltas deltas_after(unsigned shift, Rank rank) const {
        const unsigned r = shift / 16;
        const unsigned c = (shift / 4) % 4;
        const Row row = row_of(spawned(shift, rank), r);
        const Row col = static_cast<Row>(row_of(cols_, c) | (unsigned{rank} << (4 * r)));
        // What the spawn changes in its row's and its column's moves.
        const std::uint32_t row_change = rows_[r] ^ tables_.row_moves[row];
        const std::uint32_t col_change = columns_[c] ^ tables_.row_moves[col];
        MoveDeltas delta;
        delta[index_of(Direction::Up)] =
            whole_[index_of(Direction::Up)] ^ (spread_row(left_change(col_change)) << (4 * c));
        delta[index_of(Direction::Down)] =
            whole_[index_of(Direction::Down)] ^ (spread_row(right_change(col_change)) << (4 * c));
        delta[index_of(Direction::Left)] = whole_[index_of(Direction::Left)] ^
                                           (std::uint64_t{left_change(row_change)} << (16 * r));
        delta[index_of(Direction::Right)] = whole_[index_of(Direction::Right)] ^
                                            (std::uint64_t{right_change(row_change)} << (16 * r));
        return delta;
    }

    // The leaf move node on spawned(shift, rank).
    LeafMoves leaf_moves_after(unsigned shift, Rank rank) const {
        return leaf_moves(tables_, spawned(shift, rank), deltas_after(shift, rank));
    }

    // The deltas of spawned(shift, rank) and the table hashes of its moved
    // boards; returns its legal moves (legal_moves).
    unsigned moves_after(unsigned shift, Rank rank, MoveDeltas& delta, MoveHashes& hashes) const {
        delta = deltas_after(shift, rank);
        const Board board = spawned(shift, rank);
        for (std::size_t dir = 0; dir < 4; ++dir) {
            hashes[dir] = board_hash(board ^ delta[dir]);
        }
        return legal_moves(delta);
    }

    // The number of empty cells of a board.
    static unsigned empty_cells(Board board) { return count_empty(board); }

  private:
    const EngineTables& tables_;
    Board board_;
    Board cols_;                              // the board transposed
    std::array<std::uint32_t, 4> rows_{};     // the row_moves entry of each row
    std::array<std::uint32_t, 4> columns_{};  // and of each column
    MoveDeltas whole_{};
};

#if TESSMARIN_HAS_AVX2_PATH
TESSMARIN_AVX2_BEGIN

// Four 64-bit lanes, one per direction in Direction order.
namespace lanes {

// Shifts that place a line's change: by cell (shift / 4), [16c, 16c, 16r,
// 16r] puts an UP or DOWN change in its column of the transposed board and a
// LEFT or RIGHT change in its row; [4c, 4c, 4r, 4r] puts a spread line
// (spread_row) in its column of the board or its row of the transposed board.
struct alignas(32) CellShifts {
    std::array<std::uint64_t, 4> native;
    std::array<std::uint64_t, 4> spread;
};
inline constexpr std::array<CellShifts, 16> CELL_SHIFTS = [] {
    std::array<CellShifts, 16> shifts{};
    for (unsigned cell = 0; cell < 16; ++cell) {
        const std::uint64_t r = cell / 4, c = cell % 4;
        shifts[cell] = {{16 * c, 16 * c, 16 * r, 16 * r}, {4 * c, 4 * c, 4 * r, 4 * r}};
    }
    return shifts;
}();

// transpose() in each lane.
inline __m256i transpose_lanes(__m256i b) {
    __m256i t = _mm256_and_si256(_mm256_xor_si256(b, _mm256_srli_epi64(b, 12)),
                                 _mm256_set1_epi64x(0x0000F0F00000F0F0LL));
    b = _mm256_xor_si256(b, _mm256_xor_si256(t, _mm256_slli_epi64(t, 12)));
    t = _mm256_and_si256(_mm256_xor_si256(b, _mm256_srli_epi64(b, 24)),
                         _mm256_set1_epi64x(0x00000000FF00FF00LL));
    return _mm256_xor_si256(b, _mm256_xor_si256(t, _mm256_slli_epi64(t, 24)));
}

// spread_row() of the low 16 bits of each lane (the others must be zero).
inline __m256i spread_lanes(__m256i x) {
    const __m256i y =
        _mm256_or_si256(_mm256_or_si256(x, _mm256_slli_epi64(x, 12)),
                        _mm256_or_si256(_mm256_slli_epi64(x, 24), _mm256_slli_epi64(x, 36)));
    return _mm256_and_si256(y, _mm256_set1_epi64x(0x000F000F000F000FLL));
}

// x * c modulo 2^64 in each lane, from 32-bit products.
inline __m256i multiply_lanes(__m256i x, std::uint64_t c) {
    const __m256i lo = _mm256_set1_epi64x(static_cast<long long>(c & 0xFFFFFFFF));
    const __m256i hi = _mm256_set1_epi64x(static_cast<long long>(c >> 32));
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), lo), _mm256_mul_epu32(x, hi));
    return _mm256_add_epi64(_mm256_mul_epu32(x, lo), _mm256_slli_epi64(cross, 32));
}

// board_hash() in each lane.
inline __m256i hash_lanes(__m256i key) {
    key = _mm256_xor_si256(key, _mm256_srli_epi64(key, 30));
    key = multiply_lanes(key, 0xbf58476d1ce4e5b9ULL);
    key = _mm256_xor_si256(key, _mm256_srli_epi64(key, 27));
    key = multiply_lanes(key, 0x94d049bb133111ebULL);
    return _mm256_xor_si256(key, _mm256_srli_epi64(key, 31));
}

}  // namespace lanes

// PortableSpawnMoves for the AVX2 path: the four directions' deltas of a
// spawned board side by side in one vector, in both orientations, so that a
// leaf move node scores its moved boards without a transpose.
class Avx2SpawnMoves {
  public:
    Avx2SpawnMoves(const EngineTables& tables, Board board)
        : tables_(tables), board_(board), cols_(transpose(board)) {
        // The row_moves entries of the rows and then the columns, and from
        // them [UP, DOWN] on the transposed board and [LEFT, RIGHT].
        for (unsigned i = 0; i < 4; ++i) {
            lines_[i] = tables.row_moves[row_of(board_, i)];
            lines_[4 + i] = tables.row_moves[row_of(cols_, i)];
        }
        const __m256i moves = _mm256_load_si256(reinterpret_cast<const __m256i*>(lines_.data()));
        // Each half: [L0 R0 L1 R1 L2 R2 L3 R3] to [L0 L1 L2 L3 R0 R1 R2 R3].
        const __m256i split = _mm256_shuffle_epi8(
            moves, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4,
                                    5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
        // [UP, DOWN, LEFT, RIGHT] with UP and DOWN on the transposed board.
        const __m256i mixed = _mm256_permute4x64_epi64(split, 0x4E);
        const __m256i turned = lanes::transpose_lanes(mixed);
        whole_ = _mm256_blend_epi32(turned, mixed, 0xF0);
        whole_t_ = _mm256_blend_epi32(mixed, turned, 0xF0);
    }

    Board spawned(unsigned shift, Rank rank) const { return board_ | (Board{rank} << shift); }

    LeafMoves leaf_moves_after(unsigned shift, Rank rank) const {
        const Deltas d = vector_deltas(shift, rank);
        const unsigned legal = legal_mask(d.normal);
        if (legal == 0) return {0, NO_MOVE};
        const Board spawned_cols = cols_ | (Board{rank} << transposed_shift(shift));
        const __m256i moved = _mm256_xor_si256(
            _mm256_set1_epi64x(static_cast<long long>(spawned(shift, rank))), d.normal);
        const __m256i moved_cols = _mm256_xor_si256(
            _mm256_set1_epi64x(static_cast<long long>(spawned_cols)), d.transposed);
        // Each legal move's board scored from both orientations at hand.
        alignas(32) std::array<Board, 4> boards;
        alignas(32) std::array<Board, 4> boards_cols;
        _mm256_store_si256(reinterpret_cast<__m256i*>(boards.data()), moved);
        _mm256_store_si256(reinterpret_cast<__m256i*>(boards_cols.data()), moved_cols);
        float best = NO_MOVE;
        for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
            const auto dir = static_cast<unsigned>(std::countr_zero(rest));
            best = std::max(best, evaluate_lines(tables_, boards[dir], boards_cols[dir]));
        }
        return {bit_count_of_nibble(legal), best};
    }

    MoveDeltas deltas_after(unsigned shift, Rank rank) const {
        MoveDeltas delta;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(delta.data()),
                            vector_deltas(shift, rank).normal);
        return delta;
    }

    unsigned moves_after(unsigned shift, Rank rank, MoveDeltas& delta, MoveHashes& hashes) const {
        const __m256i normal = vector_deltas(shift, rank).normal;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(delta.data()), normal);
        const __m256i moved = _mm256_xor_si256(
            _mm256_set1_epi64x(static_cast<long long>(spawned(shift, rank))), normal);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hashes.data()), lanes::hash_lanes(moved));
        return legal_mask(normal);
    }

    static unsigned empty_cells(Board board) {
        return static_cast<unsigned>(std::popcount(empty_cell_flags(board)));
    }

  private:
    // The deltas of a spawned board on the board and on its transpose.
    struct Deltas {
        __m256i normal;
        __m256i transposed;
    };

    // legal_moves() of the deltas in `normal`.
    static unsigned legal_mask(__m256i normal) {
        const unsigned illegal = static_cast<unsigned>(_mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(normal, _mm256_setzero_si256()))));
        return ~illegal & 0xF;
    }

    // Where the bit at `shift` of the board lands in its transpose.
    static unsigned transposed_shift(unsigned shift) {
        const unsigned r = shift / 16, c = (shift / 4) % 4;
        return 16 * c + 4 * r;
    }

    Deltas vector_deltas(unsigned shift, Rank rank) const {
        const unsigned r = shift / 16;
        const unsigned c = (shift / 4) % 4;
        const Row row = row_of(spawned(shift, rank), r);
        const Row col = static_cast<Row>(row_of(cols_, c) | (unsigned{rank} << (4 * r)));
        // What the spawn changes in its column's [UP, DOWN] and its row's
        // [LEFT, RIGHT], one direction a lane.
        const std::uint32_t col_change = lines_[4 + c] ^ tables_.row_moves[col];
        const std::uint32_t row_change = lines_[r] ^ tables_.row_moves[row];
        const __m256i change = _mm256_cvtepu16_epi64(_mm_cvtsi64_si128(
            static_cast<long long>(col_change | (std::uint64_t{row_change} << 32))));
        const lanes::CellShifts& shifts = lanes::CELL_SHIFTS[shift / 4];
        const __m256i native = _mm256_sllv_epi64(
            change, _mm256_load_si256(reinterpret_cast<const __m256i*>(shifts.native.data())));
        const __m256i spread = _mm256_sllv_epi64(
            lanes::spread_lanes(change),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(shifts.spread.data())));
        return {_mm256_xor_si256(whole_, _mm256_blend_epi32(spread, native, 0xF0)),
                _mm256_xor_si256(whole_t_, _mm256_blend_epi32(native, spread, 0xF0))};
    }

    const EngineTables& tables_;
    Board board_;
    Board cols_;
    // The row_moves entries of the rows, then of the columns.
    alignas(32) std::array<std::uint32_t, 8> lines_{};
    __m256i whole_;    // [UP, DOWN, LEFT, RIGHT] deltas of the board
    __m256i whole_t_;  // and of its transpose
};

TESSMARIN_AVX2_END
#endif

}  // namespace tessmarin::detail
