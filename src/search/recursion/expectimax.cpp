/*
 * Instantiates the recursion for the default search's table and works out a root position's moves.
 */
#include "search/recursion/expectimax.h"

#include "board/moves.h"
#include "search/recursion/compiled.h"

namespace tessmarin {

template float chance_node(SearchContext<TranspositionTable>&, Board, float);

RootMoves root_moves(const EngineTables& tables, Board board) {
    RootMoves root;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t delta = move_delta(tables, board, DIRECTIONS[i]);
        // An illegal move has delta 0, leaving the board unchanged here, so check legal first.
        root.moved[i] = board ^ delta;
        root.legal[i] = delta != 0;
        root.legal_count += delta != 0 ? 1u : 0u;
    }
    return root;
}

}  // namespace tessmarin
