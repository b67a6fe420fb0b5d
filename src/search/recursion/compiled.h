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

// A chance node's entry into one copy of the recursion.
template <typename Context>
using EntryPoint = typename Context::Value (*)(Context&, Board, float);

// The recursion, compiled once for every processor and once more for the
// AVX2 path (util/instruction_set.h) with its own kernel for the moves after a
// spawn. Both copies are this one body, so they give the same bits. Each
// path's Copy names its entry points: a chance node, and one its parent has
// counted.
namespace portable {
using SpawnMoves = PortableSpawnMoves;
#include "search/recursion/expectimax_body.h"
struct Copy {
    template <bool Fours, bool Net, typename Context>
    static constexpr EntryPoint<Context> CHANCE = &chance_node<Fours, Net, Context>;
    template <bool Fours, bool Net, typename Context>
    static constexpr EntryPoint<Context> COUNTED = &counted_chance_node<Fours, Net, Context>;
};
}  // namespace portable

#if TESSMARIN_HAS_AVX2_PATH
TESSMARIN_AVX2_BEGIN
namespace avx2 {
using SpawnMoves = Avx2SpawnMoves;
#include "search/recursion/expectimax_body.h"
struct Copy {
    template <bool Fours, bool Net, typename Context>
    static constexpr EntryPoint<Context> CHANCE = &chance_node<Fours, Net, Context>;
    template <bool Fours, bool Net, typename Context>
    static constexpr EntryPoint<Context> COUNTED = &counted_chance_node<Fours, Net, Context>;
};
}  // namespace avx2
TESSMARIN_AVX2_END
#endif

}  // namespace detail

namespace {

// The copies of one path, indexed [fours][net]: with 2s alone 0 and with 4s
// 1, scored by lines 0 and by a network 1.
template <typename Context>
using EntryTable = std::array<std::array<detail::EntryPoint<Context>, 2>, 2>;
template <typename Context>
struct EntryPoints {
    EntryTable<Context> chance;
    EntryTable<Context> counted;
};

template <typename Copy, typename Context>
constexpr EntryPoints<Context> entry_points_of() {
    return {{{{Copy::template CHANCE<false, false, Context>,
               Copy::template CHANCE<false, true, Context>},
              {Copy::template CHANCE<true, false, Context>,
               Copy::template CHANCE<true, true, Context>}}},
            {{{Copy::template COUNTED<false, false, Context>,
               Copy::template COUNTED<false, true, Context>},
              {Copy::template COUNTED<true, false, Context>,
               Copy::template COUNTED<true, true, Context>}}}};
}

template <typename Context>
constexpr EntryPoints<Context> PORTABLE_ENTRY_POINTS =
    entry_points_of<detail::portable::Copy, Context>();

#if TESSMARIN_HAS_AVX2_PATH
template <typename Context>
constexpr EntryPoints<Context> AVX2_ENTRY_POINTS = entry_points_of<detail::avx2::Copy, Context>();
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
    return entry_points(ctx).chance[ctx.spawn.twos_only() ? 0 : 1][ctx.network ? 1 : 0](
        ctx, board, probability);
}

template <SearchTable Table>
typename SearchContext<Table>::Value counted_chance_node(SearchContext<Table>& ctx, Board board,
                                                         float probability) {
    return entry_points(ctx).counted[ctx.spawn.twos_only() ? 0 : 1][ctx.network ? 1 : 0](
        ctx, board, probability);
}

}  // namespace tessmarin
