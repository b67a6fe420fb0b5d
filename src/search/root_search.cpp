#include "search/root_search.h"

#include <algorithm>

#include "board/moves.h"

namespace tessmarin {
namespace {

// Step 3 of deepen: adds every iteration's counts to `result` and sets its
// depth to that of the last completed one, whose scores it returns; nothing
// when the first was abandoned.
std::optional<std::array<float, 4>> run_iterations(std::uint8_t cap, MonoTime deadline,
                                                   std::optional<std::uint64_t> node_budget,
                                                   ClockFunction clock, const RootMoves& root,
                                                   Iterate iterate, SearchResult& result) {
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
        if (clock() >= deadline || limit >= cap) break;
    }
    return completed;
}

}  // namespace

std::uint64_t budget_for(Board board, std::optional<std::uint64_t> budget_ms) {
    const std::uint64_t budget =
        budget_ms ? *budget_ms : automatic_budget_ms(count_empty(board), max_rank(board));
    return std::max(budget, MIN_BUDGET_MS);
}

void answer_forced_move(const RootMoves& root, SearchResult& result) {
    for (Direction dir : DIRECTIONS) {
        if (!root.legal[index_of(dir)]) continue;
        result.best_move = dir;
        result.scores[index_of(dir)] = 0.0f;
        result.depth = 1;
    }
}

std::array<float, 4> static_scores(const EngineTables& tables, const RootMoves& root) {
    std::array<float, 4> scores{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (root.legal[i]) scores[i] = evaluate_board(tables, root.moved[i]);
    }
    return scores;
}

void choose_move(const RootMoves& root, const std::array<float, 4>& scores, SearchResult& result) {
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

std::size_t expected_table_entries(std::size_t before_last, std::size_t last) {
    // Sizing the table before the iteration spares it a rehash of every entry
    // in the middle of the iteration that needs it most; a wrong guess only
    // costs memory or one growth.
    if (before_last == 0) return last;
    return static_cast<std::size_t>(static_cast<double>(last) * static_cast<double>(last) /
                                    static_cast<double>(before_last));
}

SearchResult deepen(const EngineTables& tables, Board board, const SearchLimits& limits,
                    ClockFunction clock, Iterate iterate) {
    SearchResult result;
    const MonoTime start = clock();
    // 1. Legal moves.
    const RootMoves root = root_moves(tables, board);
    if (root.legal_count <= 1) {
        answer_forced_move(root, result);
    } else {
        // 2. Depth cap and deadline.
        std::uint8_t cap = depth_cap(count_empty(board), max_rank(board), distinct_ranks(board));
        if (limits.work.depth) cap = std::min(cap, *limits.work.depth);
        const MonoTime deadline =
            limits.in_work() ? NEVER_DEADLINE
                             : add_milliseconds(clock(), budget_for(board, limits.budget_ms));
        // 3. Iterations.
        const auto completed =
            run_iterations(cap, deadline, limits.work.nodes, clock, root, iterate, result);
        // 4. Scores and the move.
        if (!completed) result.depth = 1;
        choose_move(root, completed ? *completed : static_scores(tables, root), result);
    }
    result.elapsed_us = elapsed_microseconds(start, clock());
    return result;
}

SearchResult search_one_thread(const EngineTables& tables, Board board, const SearchLimits& limits,
                               TranspositionTable& tt, SpawnModel spawn, ClockFunction clock) {
    auto iterate = [&](const IterationLimits& iteration, const RootMoves& root,
                       std::size_t expected) {
        tt.clear();
        tt.reserve(expected);
        auto ctx = iteration_context(tables, tt, iteration, spawn, clock);
        IterationOutcome outcome;
        const bool completed = search_root(ctx, root, outcome.scores);
        outcome.nodes = ctx.nodes;
        outcome.tt_hits = ctx.tt_hits;
        outcome.entries = tt.size();
        // A growth that failed dropped an entry: the iteration is abandoned
        // even when it ended before the next check.
        outcome.aborted = !completed || tt.out_of_memory();
        return outcome;
    };
    return deepen(tables, board, limits, clock, iterate);
}

}  // namespace tessmarin
