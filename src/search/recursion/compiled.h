#pragma once

// The recursion compiled, for the sources that instantiate it: the body once
// for every processor and once more for the AVX2 path, and chance_node, which
// calls into the copy the tables were built for. Each kind of table has a
// source of its own that instantiates it (expectimax.cpp the default search's,
// expectimax_shared.cpp those of its threads, expectimax_strong.cpp the strong
// search's), so that the copies for one table never crowd the compiler's
// inlining of another's.

#include <array>
#include <type_traits>

#include "search/recursion/expectimax.h"
#include "search/recursion/node_parts.h"

namespace tessmarin {
namespace detail {

// The recursion, compiled once for every processor and once more for the
// AVX2 path (util/instruction_set.h) with its own kernel for the moves after a
// spawn. Both copies are this one body, so they give the same bits.
namespace portable {
using SpawnMoves = PortableSpawnMoves;
#include "search/recursion/expectimax_body.h"
}  // namespace portable

#if TESSMARIN_HAS_AVX2_PATH
TESSMARIN_AVX2_BEGIN
namespace avx2 {
using SpawnMoves = Avx2SpawnMoves;
#include "search/recursion/expectimax_body.h"
}  // namespace avx2
TESSMARIN_AVX2_END
#endif

}  // namespace detail

namespace {

// The two functions through which one path's copy of the recursion is
// entered, with 2s alone [0] and with 4s [1].
template <typename Context>
struct EntryPoints {
    std::array<typename Context::Value (*)(Context&, Board, float), 2> chance;
    std::array<typename Context::Value (*)(Context&, Board, float), 2> counted;
};

template <typename Context>
constexpr EntryPoints<Context> PORTABLE_ENTRY_POINTS = {
    {&detail::portable::chance_node<false, Context>, &detail::portable::chance_node<true, Context>},
    {&detail::portable::counted_chance_node<false, Context>,
     &detail::portable::counted_chance_node<true, Context>}};

#if TESSMARIN_HAS_AVX2_PATH
template <typename Context>
constexpr EntryPoints<Context> AVX2_ENTRY_POINTS = {
    {&detail::avx2::chance_node<false, Context>, &detail::avx2::chance_node<true, Context>},
    {&detail::avx2::counted_chance_node<false, Context>,
     &detail::avx2::counted_chance_node<true, Context>}};
#endif

// The entry points of the path the tables were built for.
template <typename Context>
const EntryPoints<Context>& entry_points([[maybe_unused]] const Context& ctx) {
#if TESSMARIN_HAS_AVX2_PATH
    if (ctx.tables.instruction_set == InstructionSet::Avx2) return AVX2_ENTRY_POINTS<Context>;
#endif
    return PORTABLE_ENTRY_POINTS<Context>;
}

}  // namespace

template <SearchTable Table>
typename SearchContext<Table>::Value chance_node(SearchContext<Table>& ctx, Board board,
                                                 float probability) {
    return entry_points(ctx).chance[ctx.spawn.twos_only() ? 0 : 1](ctx, board, probability);
}

template <SearchTable Table>
typename SearchContext<Table>::Value counted_chance_node(SearchContext<Table>& ctx, Board board,
                                                         float probability) {
    return entry_points(ctx).counted[ctx.spawn.twos_only() ? 0 : 1](ctx, board, probability);
}

}  // namespace tessmarin
