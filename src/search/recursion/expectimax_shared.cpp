/*
 * Instantiates the recursion for a parallel search's tables.
 */
#include "search/recursion/compiled.h"

namespace tessmarin {

template float chance_node(SearchContext<SharedTable>&, Board, float);
// At SPLIT_DEPTH this walk calls piece() instead of probing.
template float chance_node(SearchContext<PieceTable>&, Board, float);
template float counted_chance_node(SearchContext<SharedTable>&, Board, float);

}  // namespace tessmarin
