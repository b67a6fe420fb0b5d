#include "search/expectimax.h"

#include <array>
#include <type_traits>

#include "search/recursion.h"

namespace tessmarin {
namespace detail {

// The recursion, compiled once for every processor and once more for the
// AVX2 path (util/instruction_set.h) with its own kernel for the moves after a
// spawn. Both copies are this one body, so they give the same bits.
namespace portable {
using SpawnMoves = PortableSpawnMoves;
#include "search/expectimax_body.h"
}  // namespace portable

#if TESSMARIN_HAS_AVX2_PATH
TESSMARIN_AVX2_BEGIN
namespace avx2 {
using SpawnMoves = Avx2SpawnMoves;
#include "search/expectimax_body.h"
}  // namespace avx2
TESSMARIN_AVX2_END
#endif

}  // namespace detail

namespace {

// The recursion's two entry points in one path's copy, with 2s alone [0] and
// with 4s [1].
template <typename Context>
struct Entries {
    using Entry = float (*)(Context&, Board, float);
    std::array<Entry, 2> chance;
    std::array<Entry, 2> counted;
};

template <typename Context>
constexpr Entries<Context> PORTABLE_ENTRIES = {
    {&detail::portable::chance_node<false, Context>, &detail::portable::chance_node<true, Context>},
    {&detail::portable::counted_chance_node<false, Context>,
     &detail::portable::counted_chance_node<true, Context>}};

#if TESSMARIN_HAS_AVX2_PATH
template <typename Context>
constexpr Entries<Context> AVX2_ENTRIES = {
    {&detail::avx2::chance_node<false, Context>, &detail::avx2::chance_node<true, Context>},
    {&detail::avx2::counted_chance_node<false, Context>,
     &detail::avx2::counted_chance_node<true, Context>}};
#endif

// The entries of the path the tables were built for.
template <typename Context>
const Entries<Context>& entries([[maybe_unused]] const Context& ctx) {
#if TESSMARIN_HAS_AVX2_PATH
    if (ctx.tables.instruction_set == InstructionSet::Avx2) return AVX2_ENTRIES<Context>;
#endif
    return PORTABLE_ENTRIES<Context>;
}

}  // namespace

template <SearchTable Table>
float chance_node(SearchContext<Table>& ctx, Board board, float probability) {
    return entries(ctx).chance[ctx.spawn.twos_only() ? 0 : 1](ctx, board, probability);
}

template <SearchTable Table>
float counted_chance_node(SearchContext<Table>& ctx, Board board, float probability) {
    return entries(ctx).counted[ctx.spawn.twos_only() ? 0 : 1](ctx, board, probability);
}

template float chance_node(SearchContext<TranspositionTable>&, Board, float);
template float chance_node(SearchContext<SharedTable>&, Board, float);
template float chance_node(SearchContext<PieceTable>&, Board, float);
template float counted_chance_node(SearchContext<SharedTable>&, Board, float);

RootMoves root_moves(const EngineTables& tables, Board board) {
    RootMoves root;
    for (std::size_t i = 0; i < 4; ++i) {
        // The delta is the XOR of the boards before and after, so zero means nothing moved and the
        // direction is illegal.
        const std::uint64_t delta = move_delta(tables, board, DIRECTIONS[i]);
        root.moved[i] = board ^ delta;
        root.legal[i] = delta != 0;
        root.legal_count += delta != 0 ? 1u : 0u;
    }
    return root;
}

}  // namespace tessmarin
