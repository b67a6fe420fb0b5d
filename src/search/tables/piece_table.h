#pragma once

// How a parallel iteration hands out its work without a second copy of the
// recursion: the recursion's own top plies run twice over a PieceTable, a
// table that stands in for the chance nodes two moves below the root.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "board/board.h"
#include "search/tables/strong_table.h"
#include "search/tables/table_core.h"

namespace tessmarin {

// The chance nodes at depth counter 1 of a parallel iteration, the pieces its
// threads take, as a table for the walk above them:
// 1. listing: the walk from the root meets the pieces in the recursion's
//    order; each is listed with its board and probability and worth 0;
// 2. the threads compute the listed pieces;
// 3. combining: the same walk again meets the same pieces in the same order
//    and takes back their values, so that the root scores come from the
//    recursion's own code, exactly as one thread would form them.
// The table keeps nothing else: above the pieces only the root chance nodes
// are computed, each once, so a lookup finds nothing and a store is dropped.
// `Strong` is the table of the strong search, whose values carry what their
// search saw (StrongValue).
template <bool Strong>
class BasicPieceTable {
  public:
    using Value = std::conditional_t<Strong, StrongValue, float>;
    using Entry = std::conditional_t<Strong, StrongEntry, TableEntry>;
    static constexpr bool STRONG_RULE = Strong;

    // The depth counter at which the walk hands its chance nodes out.
    static constexpr std::uint8_t SPLIT_DEPTH = 1;
    // 4 root moves, 15 cells with a 2 or a 4 each, 4 moves after each spawn.
    static constexpr std::size_t MAX_PIECES = 4 * 15 * 2 * 4;

    struct Piece {
        Board board = 0;
        float probability = 0.0f;
        Value value{};            // written by the thread that computed it
        std::uint64_t nodes = 0;  // that computation's chance nodes
    };

    // Starts the listing walk (the counts of the pieces listed last stay, so
    // that the next iteration can order the same pieces by them).
    void start_listing() {
        listing_ = true;
        count_ = 0;
    }

    // Starts the combining walk.
    void start_combining() {
        listing_ = false;
        next_ = 0;
    }

    // The chance node on `board` at the split depth: listed, or its value.
    Value piece(Board board, float probability) {
        if (listing_) {
            // A root move, a cell with a kind of tile and a move after it make
            // each piece, so there are never more than MAX_PIECES.
            assert(count_ < MAX_PIECES);
            Piece& piece = pieces_[count_++];
            piece.board = board;
            piece.probability = probability;
            piece.value = Value{};
            return Value{};
        }
        assert(next_ < count_);
        return pieces_[next_++].value;
    }

    std::span<Piece> pieces() { return {pieces_.data(), count_}; }

    // The SearchTable interface: nothing found, nothing kept.
    Entry lookup(std::uint64_t /*key_hash*/) const {
        if constexpr (Strong) {
            return Entry{};
        } else {
            return Entry{0.0f, ABSENT_DEPTH};
        }
    }
    bool store_hashed(std::uint64_t /*key_hash*/, const Entry& /*entry*/, bool /*present*/) {
        return false;
    }
    void prefetch(std::uint64_t /*key_hash*/) const {}
    bool out_of_memory() const { return false; }

  private:
    std::array<Piece, MAX_PIECES> pieces_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    bool listing_ = true;
};

using PieceTable = BasicPieceTable<false>;
using StrongPieceTable = BasicPieceTable<true>;

}  // namespace tessmarin
