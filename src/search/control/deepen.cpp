#include "search/control/deepen.h"

#include <limits>

#include "board/moves.h"

namespace tessmarin {

void answer_forced_move(const RootMoves& root, SearchResult& result) {
    for (Direction dir : DIRECTIONS) {
        if (!root.legal[index_of(dir)]) continue;
        result.best_move = dir;
        result.scores[index_of(dir)] = 0.0f;
        result.depth = 1;
    }
}

std::array<float, 4> static_scores(const EngineTables& tables, const NTupleNetwork* network,
                                   const RootMoves& root) {
    std::array<float, 4> scores{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (root.legal[i]) scores[i] = static_score(tables, network, root.moved[i]);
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

}  // namespace tessmarin
