#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>

#include "board/board.h"
#include "board/moves.h"
#include "board/tables.h"
#include "search/clock.h"
#include "search/spawn_model.h"
#include "search/transposition_table.h"

namespace tessmarin {

// A chance node reached with a smaller probability is scored statically.
inline constexpr float PROBABILITY_CUTOFF = 0.0001f;
// Added to the static score of a position without any legal move.
inline constexpr float GAME_OVER_PENALTY = -1000000.0f;
// The clock is read at every 1,024th chance node, which bounds the overshoot
// past a deadline while keeping clock reads off almost every node.
inline constexpr std::uint64_t CLOCK_CHECK_INTERVAL = 1024;
static_assert(std::has_single_bit(CLOCK_CHECK_INTERVAL));

// The state of one deepening iteration, passed through the whole recursion.
// Once `aborted` is set the values returned are meaningless and the walk
// unwinds without storing anything.
template <typename Clock>
struct SearchContext {
    MonoTime deadline;
    const EngineTables& tables;
    TranspositionTable& tt;
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::uint8_t depth = 0;  // move nodes open between the root and the current node
    std::uint8_t depth_limit = 3;
    bool aborted = false;
    SpawnModel spawn{};  // what a new tile may be, fixed for the whole search
};

namespace detail {

inline constexpr float NO_MOVE = -std::numeric_limits<float>::infinity();

// Counts a chance node and, at every 1,024th, reads the clock. True when the
// deadline has passed and the walk must stop.
template <typename Clock>
inline bool count_chance_node(SearchContext<Clock>& ctx) {
    if ((++ctx.nodes & (CLOCK_CHECK_INTERVAL - 1)) != 0) return false;
    if (Clock::now() < ctx.deadline) return false;
    ctx.aborted = true;
    return true;
}

// Counts `count` chance nodes at once, as count_chance_node would one by one:
// passing a multiple of 1,024 reads the clock, and an abort leaves the count
// at that multiple.
template <typename Clock>
inline bool count_chance_nodes(SearchContext<Clock>& ctx, unsigned count) {
    const std::uint64_t after = ctx.nodes + count;
    if (((ctx.nodes ^ after) & ~(CLOCK_CHECK_INTERVAL - 1)) != 0) {
        ctx.nodes = after & ~(CLOCK_CHECK_INTERVAL - 1);
        if (Clock::now() >= ctx.deadline) {
            ctx.aborted = true;
            return true;
        }
    }
    ctx.nodes = after;
    return false;
}

// One bit per direction whose delta is not zero: the legal moves.
inline unsigned legal_moves(const std::array<std::uint64_t, 4>& delta) {
    return unsigned{delta[0] != 0} | (unsigned{delta[1] != 0} << 1) |
           (unsigned{delta[2] != 0} << 2) | (unsigned{delta[3] != 0} << 3);
}

// Set bits of a 4-bit value, from a table packed in one constant (no
// dependence on a population-count instruction).
constexpr unsigned bit_count4(unsigned x) {
    return static_cast<unsigned>((0x4332322132212110ULL >> (4 * x)) & 0xF);
}
static_assert(bit_count4(0) == 0 && bit_count4(7) == 3 && bit_count4(10) == 2 &&
              bit_count4(15) == 4);

// Whether chance nodes at the current depth counter, reached with
// `probability`, are leaves.
template <typename Clock>
inline bool is_leaf(const SearchContext<Clock>& ctx, float probability) {
    return probability < PROBABILITY_CUTOFF || ctx.depth >= ctx.depth_limit;
}

// The change each direction makes to a board, indexed by Direction.
using MoveDeltas = std::array<std::uint64_t, 4>;
// Table hashes of the moved boards, indexed by Direction.
using MoveHashes = std::array<std::uint64_t, 4>;

inline MoveHashes hashes_of_moves(Board board, const MoveDeltas& delta) {
    MoveHashes hashes;
    for (std::size_t dir = 0; dir < 4; ++dir) {
        hashes[dir] = TranspositionTable::hash(board ^ delta[dir]);
    }
    return hashes;
}

// Starts loading the table buckets of the chance nodes after each legal move.
inline void prefetch_moves(const TranspositionTable& tt, const MoveDeltas& delta,
                           const MoveHashes& hashes) {
    for (std::size_t dir = 0; dir < 4; ++dir) {
        if (delta[dir] != 0) tt.prefetch(hashes[dir]);
    }
}

template <typename Clock>
float expand_chance_node(SearchContext<Clock>& ctx, Board board, std::uint64_t key_hash,
                         float probability);

template <typename Clock>
float expand_chance_node_with_fours(SearchContext<Clock>& ctx, Board board, std::uint64_t key_hash,
                                    float probability);

// The best value over the moves of `board` (a move node whose depth counter
// has already been raised): chance children with `probability`, scored
// statically when `LeafChildren`. Without a legal move, the game-over value.
template <bool LeafChildren, typename Clock>
inline float best_move_value(SearchContext<Clock>& ctx, Board board, const MoveDeltas& delta,
                             const MoveHashes& hashes, float probability) {
    // Looping over the set bits of the legal moves, rather than testing each
    // direction, spares a hard-to-predict branch per direction.
    const unsigned legal = legal_moves(delta);
    float best = NO_MOVE;
    if constexpr (LeafChildren) {
        // Leaf chance nodes inline: counted together, then scored statically.
        if (count_chance_nodes(ctx, bit_count4(legal))) return 0.0f;
        for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
            const Board moved = board ^ delta[static_cast<unsigned>(std::countr_zero(rest))];
            const float value =
                sum_row_scores(ctx.tables, transpose(moved)) + sum_row_scores(ctx.tables, moved);
            best = std::max(best, value);  // keeps the first of equal values
        }
    } else {
        for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
            if (count_chance_node(ctx)) return 0.0f;
            const auto dir = static_cast<unsigned>(std::countr_zero(rest));
            const Board moved = board ^ delta[dir];
            float value;
            if (const auto entry = ctx.tt.find(moved, hashes[dir]);
                entry && entry->depth <= ctx.depth) {
                ++ctx.tt_hits;
                value = entry->value;
            } else {
                value = expand_chance_node(ctx, moved, hashes[dir], probability);
                if (ctx.aborted) return 0.0f;
            }
            best = std::max(best, value);
        }
    }
    if (best != NO_MOVE) return best;
    return evaluate_board(ctx.tables, board) + GAME_OVER_PENALTY;
}

// The move deltas of a chance node's board line by line. A spawn changes one
// row and one column, so the deltas after it take two line lookups and the
// other lines' deltas from here.
struct LineDeltas {
    Board cols;
    std::array<std::uint64_t, 4> left{}, right{}, up{}, down{};
    MoveDeltas whole{};

    LineDeltas(const EngineTables& tables, Board board) : cols(transpose(board)) {
        for (unsigned i = 0; i < 4; ++i) {
            left[i] = std::uint64_t{tables.row_left[row_of(board, i)]} << (16 * i);
            right[i] = std::uint64_t{tables.row_right[row_of(board, i)]} << (16 * i);
            up[i] = tables.col_up[row_of(cols, i)] << (4 * i);
            down[i] = tables.col_down[row_of(cols, i)] << (4 * i);
            whole[index_of(Direction::Up)] ^= up[i];
            whole[index_of(Direction::Down)] ^= down[i];
            whole[index_of(Direction::Left)] ^= left[i];
            whole[index_of(Direction::Right)] ^= right[i];
        }
    }

    // The deltas of `spawned`: this board with a tile of `rank` at bit `shift`.
    MoveDeltas after_spawn(const EngineTables& tables, unsigned shift, Board spawned,
                           Rank rank) const {
        const unsigned r = shift / 16;
        const unsigned c = (shift / 4) % 4;
        const Row row = row_of(spawned, r);
        const Row col = static_cast<Row>(row_of(cols, c) | (unsigned{rank} << (4 * r)));
        MoveDeltas delta;
        delta[index_of(Direction::Up)] =
            whole[index_of(Direction::Up)] ^ up[c] ^ (tables.col_up[col] << (4 * c));
        delta[index_of(Direction::Down)] =
            whole[index_of(Direction::Down)] ^ down[c] ^ (tables.col_down[col] << (4 * c));
        delta[index_of(Direction::Left)] = whole[index_of(Direction::Left)] ^ left[r] ^
                                           (std::uint64_t{tables.row_left[row]} << (16 * r));
        delta[index_of(Direction::Right)] = whole[index_of(Direction::Right)] ^ right[r] ^
                                            (std::uint64_t{tables.row_right[row]} << (16 * r));
        return delta;
    }
};

// k, the number of empty cells of a chance node's board, as the divisor of its mean.
inline float empty_cell_weight(Board board) {
    const unsigned count = count_empty(board);
    // A legal move always leaves a cell free, so k is 1 to 15.
    assert(count >= 1 && count <= 15);
    return static_cast<float>(count);
}

// Ends an expanded chance node whose cells summed to `sum`: back to the
// node's depth counter, its value the mean over its `weight` = k cells,
// stored for the rest of the iteration.
template <typename Clock>
inline float close_chance_node(SearchContext<Clock>& ctx, Board board, std::uint64_t key_hash,
                               float sum, float weight) {
    --ctx.depth;
    const float value = sum / weight;
    ctx.tt.store(board, key_hash, {value, ctx.depth});
    return value;
}

// A chance node that is neither a leaf nor answered by the table: a 2 in
// each empty cell in ascending cell order, each followed by a move node, and
// the mean stored in the table. When the search expects 4s too, the node is
// expanded by expand_chance_node_with_fours instead, so that this, the 2-only
// search, does no work for the choice but one test.
template <typename Clock>
float expand_chance_node(SearchContext<Clock>& ctx, Board board, std::uint64_t key_hash,
                         float probability) {
    if (!ctx.spawn.twos_only())
        return expand_chance_node_with_fours(ctx, board, key_hash, probability);
    const EngineTables& tables = ctx.tables;
    const LineDeltas lines(tables, board);
    const Board empties = empty_cell_flags(board);
    const float weight = empty_cell_weight(board);
    const float child_probability = probability / weight;
    ++ctx.depth;  // the move nodes below

    float sum = 0.0f;
    if (is_leaf(ctx, child_probability)) {
        // The move nodes below score their chance children statically.
        for (Board rest = empties; rest != 0; rest &= rest - 1) {
            const auto shift = static_cast<unsigned>(std::countr_zero(rest));
            const Board spawned = board | (Board{1} << shift);
            const float value = best_move_value<true>(
                ctx, spawned, lines.after_spawn(tables, shift, spawned, 1), {}, 0.0f);
            if (ctx.aborted) return 0.0f;
            sum = sum + value;
        }
    } else {
        // All spawns' moves first, so that the table buckets of every chance
        // node below start loading long before their probes.
        std::array<Board, 15> spawned;
        std::array<MoveDeltas, 15> deltas;
        std::array<MoveHashes, 15> hashes;
        unsigned n = 0;
        for (Board rest = empties; rest != 0; rest &= rest - 1, ++n) {
            const auto shift = static_cast<unsigned>(std::countr_zero(rest));
            spawned[n] = board | (Board{1} << shift);
            deltas[n] = lines.after_spawn(tables, shift, spawned[n], 1);
            hashes[n] = hashes_of_moves(spawned[n], deltas[n]);
            prefetch_moves(ctx.tt, deltas[n], hashes[n]);
        }
        for (unsigned i = 0; i < n; ++i) {
            const float value =
                best_move_value<false>(ctx, spawned[i], deltas[i], hashes[i], child_probability);
            if (ctx.aborted) return 0.0f;
            sum = sum + value;
        }
    }
    return close_chance_node(ctx, board, key_hash, sum, weight);
}

// expand_chance_node for the standard game. Each empty cell, in ascending
// order, has two children: the move node after a 2 there, reached with
// probability q·p2, and after a 4, with q·p4, where q = p / k as for 2s alone.
// A child whose probability is 0 is not visited. The cell's value is
// p2·v2 + p4·v4, a term whose child was not visited left out (so with p2 = 0
// it is v4), and the node's value the sum over cells divided by k. Every
// operation runs in single precision in exactly this order: p2·v2, then
// + p4·v4, then added to the running sum, then the division.
template <typename Clock>
float expand_chance_node_with_fours(SearchContext<Clock>& ctx, Board board, std::uint64_t key_hash,
                                    float probability) {
    struct Kind {
        Rank rank;
        float weight;       // p2 or p4
        float probability;  // of the chance nodes after the spawn's moves
        bool visited;
        bool leaf_children;
    };
    const EngineTables& tables = ctx.tables;
    const LineDeltas lines(tables, board);
    const Board empties = empty_cell_flags(board);
    const float weight = empty_cell_weight(board);
    const float q = probability / weight;
    ++ctx.depth;  // the move nodes below
    const float q2 = q * ctx.spawn.p2;
    const float q4 = q * ctx.spawn.p4;
    const std::array<Kind, 2> kinds = {
        Kind{1, ctx.spawn.p2, q2, q2 != 0.0f, is_leaf(ctx, q2)},
        Kind{2, ctx.spawn.p4, q4, q4 != 0.0f, is_leaf(ctx, q4)},
    };

    // Every child's moves first, so that the table buckets below start loading
    // before their probes. Child 2·i + k is kind k in the i-th empty cell.
    std::array<Board, 30> spawned;
    std::array<MoveDeltas, 30> deltas;
    std::array<MoveHashes, 30> hashes;
    unsigned n = 0;
    for (Board rest = empties; rest != 0; rest &= rest - 1, n += 2) {
        const auto shift = static_cast<unsigned>(std::countr_zero(rest));
        for (unsigned k = 0; k < 2; ++k) {
            if (!kinds[k].visited) continue;
            spawned[n + k] = board | (Board{kinds[k].rank} << shift);
            deltas[n + k] = lines.after_spawn(tables, shift, spawned[n + k], kinds[k].rank);
            if (kinds[k].leaf_children) continue;
            hashes[n + k] = hashes_of_moves(spawned[n + k], deltas[n + k]);
            prefetch_moves(ctx.tt, deltas[n + k], hashes[n + k]);
        }
    }

    float sum = 0.0f;
    for (unsigned i = 0; i < n; i += 2) {
        float cell = 0.0f;
        for (unsigned k = 0; k < 2; ++k) {
            if (!kinds[k].visited) continue;
            const float value =
                kinds[k].leaf_children
                    ? best_move_value<true>(ctx, spawned[i + k], deltas[i + k], {}, 0.0f)
                    : best_move_value<false>(ctx, spawned[i + k], deltas[i + k], hashes[i + k],
                                             kinds[k].probability);
            if (ctx.aborted) return 0.0f;
            cell = k == 0 ? kinds[k].weight * value : cell + kinds[k].weight * value;
        }
        sum = sum + cell;
    }
    return close_chance_node(ctx, board, key_hash, sum, weight);
}

}  // namespace detail

// The expected value of `board` before the next tile spawns on it.
template <typename Clock>
float chance_node(SearchContext<Clock>& ctx, Board board, float probability) {
    // 1. Count the node; every 1,024th one reads the clock.
    if (detail::count_chance_node(ctx)) return 0.0f;
    // 2. Leaf: too unlikely or deep enough.
    if (detail::is_leaf(ctx, probability)) return evaluate_board(ctx.tables, board);
    // 3. A stored value computed with at least as much depth below it answers the node.
    const std::uint64_t key_hash = TranspositionTable::hash(board);
    if (const auto entry = ctx.tt.find(board, key_hash); entry && entry->depth <= ctx.depth) {
        ++ctx.tt_hits;
        return entry->value;
    }
    // 4. Each new tile in each empty cell, each followed by the player's best move.
    return detail::expand_chance_node(ctx, board, key_hash, probability);
}

// The value of `board` with the player to move: the best chance-node value
// over the legal moves, or the game-over value when there is none.
template <typename Clock>
float max_node(SearchContext<Clock>& ctx, Board board, float probability) {
    detail::MoveDeltas delta;
    for (Direction dir : DIRECTIONS) delta[index_of(dir)] = move_delta(ctx.tables, board, dir);
    ++ctx.depth;
    const detail::MoveHashes hashes = detail::hashes_of_moves(board, delta);
    const float value =
        detail::is_leaf(ctx, probability)
            ? detail::best_move_value<true>(ctx, board, delta, hashes, probability)
            : detail::best_move_value<false>(ctx, board, delta, hashes, probability);
    if (ctx.aborted) return 0.0f;
    --ctx.depth;
    return value;
}

}  // namespace tessmarin
