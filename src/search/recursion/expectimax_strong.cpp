/*
 * Instantiates the recursion for the strong-rule tables, whose nodes return StrongValue.
 */
#include "search/recursion/compiled.h"

namespace tessmarin {

template StrongValue chance_node(SearchContext<StrongTable>&, Board, float);
template StrongValue chance_node(SearchContext<StrongPieceTable>&, Board, float);
// Skips the node count, since listing the piece already counted it.
template StrongValue counted_chance_node(SearchContext<StrongTable>&, Board, float);

}  // namespace tessmarin
