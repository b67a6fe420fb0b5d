#pragma once

// The root controller: the legal moves, the deepening loop under the budget
// and the choice of a move. It is a template over its clock, so that tests
// can run it against a scripted one, and over the function that runs one
// iteration, so that the single-threaded search (here) and the parallel one
// (parallel_search.h) share it. The program calls it through search.h.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "board/moves.h"
#include "search/budget.h"
#include "search/expectimax.h"
#include "search/search.h"

namespace tessmarin {

// Added to every score of a completed iteration.
inline constexpr float ROOT_SCORE_OFFSET = 0.000001f;

// A depth counter stays below the depth limit, so it never reaches the mark
// of a lookup that found nothing.
static_assert(MAX_DEPTH < TranspositionTable::ABSENT);

// The table entries the next iteration is expected to need: those of the last
// one, grown as much as they grew from the iteration before. Sizing the table
// before the iteration spares it a rehash of every entry in the middle of the
// iteration that needs it most; a wrong guess only costs memory or one growth.
inline std::size_t expected_table_entries(std::size_t before_last, std::size_t last) {
    if (before_last == 0) return last;
    return static_cast<std::size_t>(static_cast<double>(last) * static_cast<double>(last) /
                                    static_cast<double>(before_last));
}

// The root moves of a position: each direction's board after it, and which
// are legal.
struct RootMoves {
    std::array<Board, 4> moved{};
    std::array<bool, 4> legal{};
    unsigned legal_count = 0;
};

inline RootMoves root_moves(const EngineTables& tables, Board board) {
    RootMoves root;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t delta = move_delta(tables, board, DIRECTIONS[i]);
        root.moved[i] = board ^ delta;
        root.legal[i] = delta != 0;
        root.legal_count += delta != 0 ? 1u : 0u;
    }
    return root;
}

// What one deepening iteration reports.
struct IterationOutcome {
    std::array<float, 4> scores{};  // of the legal directions, ROOT_SCORE_OFFSET added
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::size_t entries = 0;  // table entries the iteration stored
    bool aborted = false;
};

// The time a search of `board` may take: the caller's budget or the automatic
// one, never below MIN_BUDGET_MS.
inline std::uint64_t budget_for(Board board, std::optional<std::uint64_t> budget_ms) {
    const std::uint64_t budget =
        budget_ms ? *budget_ms : automatic_budget_ms(count_empty(board), max_rank(board));
    return std::max(budget, MIN_BUDGET_MS);
}

// The answer without a search when at most one move is legal: that move, if
// any, at depth 1 with score 0.
inline void answer_forced_move(const RootMoves& root, SearchResult& result) {
    for (Direction dir : DIRECTIONS) {
        if (!root.legal[index_of(dir)]) continue;
        result.best_move = dir;
        result.scores[index_of(dir)] = 0.0f;
        result.depth = 1;
    }
}

// Each legal move's static score after it: the answer when not even the first
// iteration completed.
inline std::array<float, 4> static_scores(const EngineTables& tables, const RootMoves& root) {
    std::array<float, 4> scores{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (root.legal[i]) scores[i] = evaluate_board(tables, root.moved[i]);
    }
    return scores;
}

// Records the legal moves' scores and chooses the strictly best one; ties go
// to the earliest direction.
inline void choose_move(const RootMoves& root, const std::array<float, 4>& scores,
                        SearchResult& result) {
    float best = -std::numeric_limits<float>::infinity();
    for (Direction dir : DIRECTIONS) {
        if (!root.legal[index_of(dir)]) continue;
        const float score = scores[index_of(dir)];
        result.scores[index_of(dir)] = score;
        if (score > best) {
            best = score;
            result.best_move = dir;
        }
    }
}

// What one iteration may do.
struct IterationLimits {
    std::uint8_t depth = FIRST_DEPTH;  // the depth limit
    MonoTime deadline = NEVER_DEADLINE;
    // The chance nodes it may count before it is abandoned: what the search's
    // node budget leaves, or the largest count without one.
    std::uint64_t nodes = std::numeric_limits<std::uint64_t>::max();
};

// Runs `iterate(limits, root, expected_entries)` for the depth limits from
// FIRST_DEPTH up, until an iteration is abandoned, the deadline has passed
// after one completed, the limit reaches `cap` or no node of the budget is
// left. Adds every iteration's counts to `result` and sets its depth to that
// of the last completed one, whose scores it returns; nothing when the first
// was abandoned.
template <typename Clock, typename Iterate>
std::optional<std::array<float, 4>> run_iterations(std::uint8_t cap, MonoTime deadline,
                                                   std::optional<std::uint64_t> node_budget,
                                                   const RootMoves& root, Iterate& iterate,
                                                   SearchResult& result) {
    std::optional<std::array<float, 4>> completed;
    std::size_t entries = 0;         // table entries of the last completed iteration
    std::size_t entries_before = 0;  // and of the one before it
    for (std::uint8_t limit = FIRST_DEPTH;; ++limit) {
        IterationLimits limits{limit, deadline};
        if (node_budget) {
            // An iteration with no node left would be abandoned at once.
            if (result.nodes >= *node_budget) break;
            limits.nodes = *node_budget - result.nodes;
        }
        const IterationOutcome outcome =
            iterate(limits, root, expected_table_entries(entries_before, entries));
        result.nodes += outcome.nodes;
        result.tt_hits += outcome.tt_hits;
        if (outcome.aborted) break;
        entries_before = entries;
        entries = outcome.entries;
        completed = outcome.scores;
        result.depth = limit;
        if (Clock::now() >= deadline || limit >= cap) break;
    }
    return completed;
}

// The whole root search of `board` over a function that runs one iteration
// (see run_iterations). The clock is read when the call starts, for the
// deadline (not with a budget in work, which has none), after each completed
// iteration and when it ends.
template <typename Clock, typename Iterate>
SearchResult deepen(const EngineTables& tables, Board board, const SearchLimits& limits,
                    Iterate&& iterate) {
    SearchResult result;
    const MonoTime start = Clock::now();
    const RootMoves root = root_moves(tables, board);
    if (root.legal_count <= 1) {
        answer_forced_move(root, result);
    } else {
        std::uint8_t cap = depth_cap(count_empty(board), max_rank(board), distinct_ranks(board));
        if (limits.work.depth) cap = std::min(cap, *limits.work.depth);
        const MonoTime deadline =
            limits.in_work() ? NEVER_DEADLINE
                             : add_milliseconds(Clock::now(), budget_for(board, limits.budget_ms));
        const auto completed =
            run_iterations<Clock>(cap, deadline, limits.work.nodes, root, iterate, result);
        if (!completed) result.depth = 1;
        choose_move(root, completed ? *completed : static_scores(tables, root), result);
    }
    result.elapsed_us = elapsed_microseconds(start, Clock::now());
    return result;
}

// As find_best_move; `tt` only lends its memory: it is emptied before every iteration.
template <typename Clock>
SearchResult find_best_move_with(const EngineTables& tables, Board board,
                                 const SearchLimits& search_limits, TranspositionTable& tt,
                                 SpawnModel spawn = {}) {
    return deepen<Clock>(
        tables, board, search_limits,
        [&](const IterationLimits& limits, const RootMoves& root, std::size_t expected) {
            tt.clear();
            tt.reserve(expected);
            SearchContext<Clock> ctx{limits.deadline, tables, tt};
            ctx.depth_limit = limits.depth;
            ctx.spawn = spawn;
            ctx.limit_nodes(limits.nodes);
            IterationOutcome outcome;
            for (Direction dir : DIRECTIONS) {
                if (!root.legal[index_of(dir)]) continue;
                const float value = chance_node(ctx, root.moved[index_of(dir)], 1.0f);
                if (ctx.aborted) break;
                outcome.scores[index_of(dir)] = value + ROOT_SCORE_OFFSET;
            }
            outcome.nodes = ctx.nodes;
            outcome.tt_hits = ctx.tt_hits;
            outcome.entries = tt.size();
            // A growth that failed dropped an entry: the iteration is abandoned
            // even when it ended before the next check.
            outcome.aborted = ctx.aborted || tt.out_of_memory();
            return outcome;
        });
}

template <typename Clock>
SearchResult find_best_move_with(const EngineTables& tables, Board board,
                                 std::optional<std::uint64_t> budget_ms, TranspositionTable& tt,
                                 SpawnModel spawn = {}) {
    return find_best_move_with<Clock>(tables, board, SearchLimits{budget_ms, {}}, tt, spawn);
}

// A search with a table of its own, released when the call returns.
template <typename Clock>
SearchResult find_best_move_with(const EngineTables& tables, Board board,
                                 const SearchLimits& limits, SpawnModel spawn = {}) {
    TranspositionTable tt;
    return find_best_move_with<Clock>(tables, board, limits, tt, spawn);
}

template <typename Clock>
SearchResult find_best_move_with(const EngineTables& tables, Board board,
                                 std::optional<std::uint64_t> budget_ms, SpawnModel spawn = {}) {
    return find_best_move_with<Clock>(tables, board, SearchLimits{budget_ms, {}}, spawn);
}

}  // namespace tessmarin
