#pragma once

// The root controller as a template over its clock, so that tests can run it
// against a fake clock. The program uses find_best_move (controller.h).

#include <limits>

#include "board/moves.h"
#include "search/controller.h"
#include "search/expectimax.h"

namespace tessmarin {

// The table entries the next iteration is expected to need: those of the last
// one, grown as much as they grew from the iteration before. Sizing the table
// before the iteration spares it a rehash of every entry in the middle of the
// iteration that needs it most; a wrong guess only costs memory or one growth.
inline std::size_t expected_table_entries(std::size_t before_last, std::size_t last) {
    if (before_last == 0) return last;
    return static_cast<std::size_t>(static_cast<double>(last) * static_cast<double>(last) /
                                    static_cast<double>(before_last));
}

// A depth counter stays below the depth limit, so it never reaches the mark
// of a lookup that found nothing.
static_assert(MAX_DEPTH < TranspositionTable::ABSENT);

// The root moves of a position: each direction's board after it, and which
// are legal.
struct RootMoves {
    std::array<Board, 4> moved{};
    std::array<bool, 4> legal{};
};

// What one deepening iteration reports.
struct IterationOutcome {
    std::array<float, 4> scores{};  // of the legal directions, ROOT_SCORE_OFFSET added
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    std::size_t entries = 0;  // table entries the iteration stored
    bool aborted = false;
};

// The root controller: legal moves, depth cap and budget, then iterations of
// deepening limits while the budget lasts, then the choice. `iterate(limit,
// deadline, root, expected_entries)` runs one iteration to the depth limit and
// returns its IterationOutcome; `expected_entries` is the table room it is
// likely to need.
template <typename Clock, typename Iterate>
SearchResult deepen(const EngineTables& tables, Board board, std::optional<std::uint64_t> budget_ms,
                    Iterate&& iterate) {
    SearchResult result;
    // 1. Start of the call.
    const MonoTime start = Clock::now();

    // 2. Legal moves and their boards.
    RootMoves root;
    unsigned legal_count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t delta = move_delta(tables, board, DIRECTIONS[i]);
        root.moved[i] = board ^ delta;
        root.legal[i] = delta != 0;
        legal_count += delta != 0 ? 1u : 0u;
    }

    // 3. No move, or a forced one: answer without searching.
    if (legal_count <= 1) {
        for (Direction dir : DIRECTIONS) {
            if (root.legal[index_of(dir)]) {
                result.best_move = dir;
                result.scores[index_of(dir)] = 0.0f;
                result.depth = 1;
            }
        }
        result.elapsed_us = elapsed_microseconds(start, Clock::now());
        return result;
    }

    // 4. Depth cap and budget from the position.
    const unsigned empty = count_empty(board);
    const Rank top = max_rank(board);
    const std::uint8_t cap = depth_cap(empty, top, distinct_ranks(board));
    std::uint64_t budget = budget_ms ? *budget_ms : automatic_budget_ms(empty, top);
    if (budget < MIN_BUDGET_MS) budget = MIN_BUDGET_MS;

    // 5. Deadline.
    const MonoTime deadline = add_milliseconds(Clock::now(), budget);

    // 6. Deepening loop, from depth 3 up to the cap.
    std::array<float, 4> completed{};
    bool any_completed = false;
    std::size_t entries = 0;         // table entries of the last completed iteration
    std::size_t entries_before = 0;  // and of the one before it
    for (std::uint8_t limit = FIRST_DEPTH;; ++limit) {
        const IterationOutcome outcome =
            iterate(limit, deadline, root, expected_table_entries(entries_before, entries));
        result.nodes += outcome.nodes;
        result.tt_hits += outcome.tt_hits;
        if (outcome.aborted) break;
        entries_before = entries;
        entries = outcome.entries;
        completed = outcome.scores;
        any_completed = true;
        result.depth = limit;
        if (Clock::now() >= deadline || limit >= cap) break;
    }

    // 7. Fallback when not even the first iteration completed: one-move static scores.
    if (!any_completed) {
        for (Direction dir : DIRECTIONS) {
            if (root.legal[index_of(dir)])
                completed[index_of(dir)] = evaluate_board(tables, root.moved[index_of(dir)]);
        }
        result.depth = 1;
    }

    // 8. The strictly best score wins; ties go to the earliest direction.
    float best = -std::numeric_limits<float>::infinity();
    for (Direction dir : DIRECTIONS) {
        if (!root.legal[index_of(dir)]) continue;
        const float score = completed[index_of(dir)];
        result.scores[index_of(dir)] = score;
        if (score > best) {
            best = score;
            result.best_move = dir;
        }
    }
    result.elapsed_us = elapsed_microseconds(start, Clock::now());
    return result;
}

// As find_best_move; `tt` only lends its memory: it is emptied before every iteration.
template <typename Clock>
SearchResult find_best_move_with(const EngineTables& tables, Board board,
                                 std::optional<std::uint64_t> budget_ms, TranspositionTable& tt,
                                 SpawnModel spawn = {}) {
    return deepen<Clock>(
        tables, board, budget_ms,
        [&](std::uint8_t limit, MonoTime deadline, const RootMoves& root, std::size_t expected) {
            tt.clear();
            tt.reserve(expected);
            SearchContext<Clock> ctx{deadline, tables, tt};
            ctx.depth_limit = limit;
            ctx.spawn = spawn;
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
            outcome.aborted = ctx.aborted;
            return outcome;
        });
}

// A search with a table of its own, released when the call returns.
template <typename Clock>
SearchResult find_best_move_with(const EngineTables& tables, Board board,
                                 std::optional<std::uint64_t> budget_ms, SpawnModel spawn = {}) {
    TranspositionTable tt;
    return find_best_move_with<Clock>(tables, board, budget_ms, tt, spawn);
}

}  // namespace tessmarin
