#pragma once

// The one deepening loop of every search: the legal moves, the iterations a
// policy asks for, and the choice of a move. The default search's policy
// (default_policy.h) is the contract's; the strong search supplies its own
// (strong_policy.h). How an iteration runs (one thread or many, which table)
// is the Iterate function's, so the loop is the same for all of them.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/board.h"
#include "board/tables.h"
#include "search/control/search_result.h"
#include "search/recursion/expectimax.h"
#include "search/recursion/iteration.h"
#include "util/clock.h"

namespace tessmarin {

// What the loop asks of a policy, in this order:
// 1. begin(board, start): a search of `board` begins at `start` (the first
//    clock reading of the call), with two or more legal moves; returns the
//    depth of the first iteration.
// 2. next(depth, nodes): the limits of the iteration at `depth`, given the
//    chance nodes the search has counted so far, or none when it is not worth
//    running (the search then ends with the iterations it has).
// 3. another(depth, outcome): told how the iteration at `depth` went, whether
//    the next depth is worth trying (an abandoned iteration ends the search
//    whatever it says).
// 4. finish(result): the search ran and answered `result`.
// A position with at most one legal move is answered without a search, and
// the policy is told nothing of it.
template <typename P>
concept DeepeningPolicy = requires(P& policy, Board board, MonoTime start, std::uint8_t depth,
                                   std::uint64_t nodes, const IterationOutcome& outcome,
                                   const SearchResult& result) {
    { policy.begin(board, start) } -> std::same_as<std::uint8_t>;
    { policy.next(depth, nodes) } -> std::same_as<std::optional<IterationLimits>>;
    { policy.another(depth, outcome) } -> std::same_as<bool>;
    policy.finish(result);
};

// The answer without a search when at most one move is legal: that move, if
// any, at depth 1 with score 0.
void answer_forced_move(const RootMoves& root, SearchResult& result);

// Each legal move's static score after it (static_score: by lines, or under
// `network`): the answer when not even the first iteration completed.
std::array<float, 4> static_scores(const EngineTables& tables, const NTupleNetwork* network,
                                   const RootMoves& root);

// Records the legal moves' scores and chooses the strictly best one; ties go
// to the earliest direction.
void choose_move(const RootMoves& root, const std::array<float, 4>& scores, SearchResult& result);

// The table entries the next iteration is expected to need: those of the last
// one, grown as much as they grew from the iteration before.
std::size_t expected_table_entries(std::size_t before_last, std::size_t last);

// The search of `board` in `setting`:
// 1. the legal moves, and the answer without a search when at most one is;
// 2. iterations from the policy's first depth up, each with the limits the
//    policy gives it, until one is abandoned, the policy finds the next not
//    worth running, or it says no other pays;
// 3. the last completed iteration's scores, or the static scores after each
//    move when none completed (depth 1), and the choice of the move.
// The loop reads the clock when the call starts and when it ends; the policy
// reads it where its rule needs.
template <DeepeningPolicy Policy>
SearchResult deepen(const SearchSetting& setting, Board board, Policy& policy, Iterate iterate) {
    SearchResult result;
    const MonoTime start = setting.clock();
    // 1. Legal moves.
    const RootMoves root = root_moves(setting.tables, board);
    if (root.legal_count <= 1) {
        answer_forced_move(root, result);
        result.elapsed_us = elapsed_microseconds(start, setting.clock());
        return result;
    }
    // 2. Iterations; every count goes to the result, abandoned ones' too.
    std::optional<std::array<float, 4>> completed;
    std::size_t entries = 0;         // table entries of the last completed iteration
    std::size_t entries_before = 0;  // and of the one before it
    for (std::uint8_t depth = policy.begin(board, start);; ++depth) {
        std::optional<IterationLimits> limits = policy.next(depth, result.nodes);
        if (!limits) break;
        limits->repeat = completed.has_value();
        const IterationOutcome outcome =
            iterate(*limits, root, expected_table_entries(entries_before, entries));
        result.nodes += outcome.nodes;
        result.tt_hits += outcome.tt_hits;
        const bool go_on = policy.another(depth, outcome);
        if (outcome.aborted) break;
        entries_before = entries;
        entries = outcome.entries;
        completed = outcome.root.scores;
        result.depth = depth;
        if (!go_on) break;
    }
    // 3. Scores and the move.
    if (!completed) result.depth = 1;
    choose_move(root, completed ? *completed : static_scores(setting.tables, setting.network, root),
                result);
    result.elapsed_us = elapsed_microseconds(start, setting.clock());
    policy.finish(result);
    return result;
}

}  // namespace tessmarin
