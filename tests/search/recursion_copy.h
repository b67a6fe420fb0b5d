#pragma once

// The recursion compiled once more for the tests, on the portable path, with
// what only the tests need: the value of a move node.

#include <type_traits>

#include "search/recursion/node_parts.h"

namespace tessmarin::detail::test_copy {

using SpawnMoves = PortableSpawnMoves;
#include "search/recursion/expectimax_body.h"

// The value of `board` with the player to move.
template <bool Fours, typename Context>
float max_node(Context& ctx, Board board, float probability) {
    MoveDeltas delta;
    for (Direction dir : DIRECTIONS) delta[index_of(dir)] = move_delta(ctx.tables, board, dir);
    ++ctx.depth;
    const float value =
        is_leaf(ctx, probability)
            ? best_leaf_value<false>(ctx, board, leaf_moves(ctx.tables, board, delta), probability)
            : best_move_value<Fours, false>(ctx, board, delta, hashes_of_moves(board, delta),
                                            legal_moves(delta), probability);
    if (ctx.aborted) return 0.0f;
    --ctx.depth;
    return value;
}

}  // namespace tessmarin::detail::test_copy

namespace tessmarin::search_test {

// The value of `board` with the player to move: the best chance-node value
// over the legal moves, or the game-over value when there is none.
template <typename Table>
float max_node(SearchContext<Table>& ctx, Board board, float probability) {
    return ctx.spawn.twos_only() ? detail::test_copy::max_node<false>(ctx, board, probability)
                                 : detail::test_copy::max_node<true>(ctx, board, probability);
}

}  // namespace tessmarin::search_test
