#pragma once

// The expectimax recursion as the rest of the search sees it: the state of one
// deepening iteration, the value of a chance node, and the root of an
// iteration. The recursion itself is expectimax_body.h, built from the parts
// in node_parts.h; compiled.h compiles it for each instruction path, and each
// source of this folder for one kind of table (expectimax.cpp the default
// search's, expectimax_shared.cpp the tables of its threads,
// expectimax_strong.cpp the strong search's).

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "board/board.h"
#include "board/moves.h"
#include "board/spawn_model.h"
#include "board/tables.h"
#include "network/ntuple.h"
#include "search/tables/piece_table.h"
#include "search/tables/shared_table.h"
#include "search/tables/strong_table.h"
#include "search/tables/table_core.h"
#include "search/tables/transposition_table.h"
#include "util/clock.h"

namespace tessmarin {

// A chance node reached with a smaller probability is scored statically.
inline constexpr float PROBABILITY_CUTOFF = 0.0001f;
// Added to the static score of a position without any legal move.
inline constexpr float GAME_OVER_PENALTY = -1000000.0f;
// The clock is read at every 1,024th chance node, which bounds the overshoot
// past a deadline while keeping clock reads off almost every node.
inline constexpr std::uint64_t CLOCK_CHECK_INTERVAL = 1024;
// A chance node's board follows a legal move, which keeps at least one tile
// and leaves at least one cell free: it has 1 to 15 empty cells.
inline constexpr unsigned MAX_EMPTY_CELLS = 15;

// The static score of a position after a move under a network (--net): the
// score its tiles were built with, plus the network's value of what is still
// to come, so that positions reached by different moves compare by all they
// are worth.
inline float network_score(const NTupleNetwork& network, Board board) {
    return static_cast<float>(built_score(board)) + network.value(board);
}

// The static score of a position after a move: under `network` when given,
// else the line scores of `tables` (evaluate_board).
inline float static_score(const EngineTables& tables, const NTupleNetwork* network, Board board) {
    return network ? network_score(*network, board) : evaluate_board(tables, board);
}

// What the threads of one parallel iteration share besides the table: the
// chance nodes they have counted in all, against the iteration's node budget,
// and a flag that stops them all. A thread adds its count and reads the flag
// only at its checks (every 1,024 of its nodes), so the threads together pass
// the budget by less than 1,024 nodes each. Both are relaxed atomics: the
// count is a sum whose order does not matter and the flag carries no data,
// and the pool's run orders everything else (threads/thread_pool.h).
struct SharedBudget {
    std::atomic<std::uint64_t> nodes{0};
    std::atomic<bool> stop{false};
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
};

// The state of one deepening iteration, passed through the whole recursion:
// of the whole iteration, or of one thread's part of it in a parallel search,
// whose threads share a table and a SharedBudget. Once `aborted` is set the
// values returned are meaningless and the walk unwinds without storing
// anything.
template <SearchTable TableType>
struct SearchContext {
    using Table = TableType;
    // Whether the table follows the strong search's rule (strong_rule.h).
    static constexpr bool STRONG = Table::STRONG_RULE;
    // What a node reports up the tree: its value, and under the strong rule
    // what its search saw.
    using Value = std::conditional_t<STRONG, StrongValue, float>;

    MonoTime deadline;
    const EngineTables& tables;
    Table& tt;
    ClockFunction clock = steady_now;
    // The network that scores the leaves (--net); without one, the line
    // scores of `tables` do.
    const NTupleNetwork* network = nullptr;
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::uint8_t depth = 0;  // move nodes open between the root and the current node
    std::uint8_t depth_limit = 3;
    bool aborted = false;
    SpawnModel spawn{};             // what a new tile may be, fixed for the whole search
    std::uint64_t new_entries = 0;  // entries stored into slots that held none
    // The count at which the walk stops to check whether it must: every
    // 1,024th node, and the node limit.
    std::uint64_t next_check = CLOCK_CHECK_INTERVAL;
    // The walk stops once it has counted this many chance nodes (a budget in
    // work); without one, only the deadline and the table's memory stop it.
    std::uint64_t node_limit = std::numeric_limits<std::uint64_t>::max();
    // With threads: the budget they share, and how much of `nodes` this
    // thread has added to it.
    SharedBudget* shared = nullptr;
    std::uint64_t shared_nodes = 0;

    // Stops the walk at `limit` chance nodes (the largest count: no limit);
    // at least 1, before any is counted.
    void limit_nodes(std::uint64_t limit) {
        assert(limit >= 1 && nodes == 0);
        node_limit = limit;
        next_check = std::min(next_check, limit);
    }
};

// The expected value of `board` before the next tile spawns on it, reached
// with `probability`, on the instruction path the tables were built for (and
// under the strong rule, what its search saw). The node counts itself. With
// 2s alone the search runs code that does no work for 4s, and without a
// network code that scores by lines alone.
template <SearchTable Table>
typename SearchContext<Table>::Value chance_node(SearchContext<Table>& ctx, Board board,
                                                 float probability);

// The same for a node its parent has already counted: a piece of a parallel
// iteration, counted when the iteration listed it. Under the strong rule, with
// what its search saw.
template <SearchTable Table>
typename SearchContext<Table>::Value counted_chance_node(SearchContext<Table>& ctx, Board board,
                                                         float probability);

extern template float chance_node(SearchContext<TranspositionTable>&, Board, float);
extern template float chance_node(SearchContext<SharedTable>&, Board, float);
extern template float chance_node(SearchContext<PieceTable>&, Board, float);
extern template StrongValue chance_node(SearchContext<StrongTable>&, Board, float);
extern template StrongValue chance_node(SearchContext<StrongPieceTable>&, Board, float);
extern template float counted_chance_node(SearchContext<SharedTable>&, Board, float);
extern template StrongValue counted_chance_node(SearchContext<StrongTable>&, Board, float);

// The root moves of a position: each direction's board after it, and which
// are legal.
struct RootMoves {
    std::array<Board, 4> moved{};
    std::array<bool, 4> legal{};
    unsigned legal_count = 0;
};

RootMoves root_moves(const EngineTables& tables, Board board);

// Added to every score of a completed iteration.
inline constexpr float ROOT_SCORE_OFFSET = 0.000001f;

// What an iteration's root found: the legal moves' scores, ROOT_SCORE_OFFSET
// added, and under the strong rule whether the depth limit cut some path
// below any of them (when it cut none, a deeper iteration finds the same).
struct RootScores {
    std::array<float, 4> scores{};
    bool depth_cut = false;
};

// One iteration's root: each legal move's chance node with probability 1, in
// direction order, until the walk is abandoned. False when it was.
template <SearchTable Table>
bool search_root(SearchContext<Table>& ctx, const RootMoves& root, RootScores& found) {
    for (std::size_t dir = 0; dir < 4; ++dir) {
        if (!root.legal[dir]) continue;
        const auto value = chance_node(ctx, root.moved[dir], 1.0f);
        if (ctx.aborted) return false;
        if constexpr (SearchContext<Table>::STRONG) {
            found.scores[dir] = value.value + ROOT_SCORE_OFFSET;
            found.depth_cut = found.depth_cut || value.depth_bound;
        } else {
            found.scores[dir] = value + ROOT_SCORE_OFFSET;
        }
    }
    return true;
}

}  // namespace tessmarin
