#include "selftest/selftest.h"

#include <array>

#include "board/codec.h"
#include "board/moves.h"
#include "util/numbers.h"
#include "util/output.h"

namespace tessmarin {
namespace {

using Check = Expected<SearchResult, std::string>;

constexpr TileList FOUR_TWOS = {2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr TileList THREE_TWOS = {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Packed against the top and the left: only DOWN and RIGHT are legal.
constexpr TileList LATE_GAME = {4096, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 0, 0, 0, 0, 0};

using TopRow = std::array<std::uint32_t, 4>;

// "[a, b, c, d]"
std::string format_top_row(const TopRow& row) {
    std::string out = "[";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(row[i]);
    }
    return out + "]";
}

// Moves the position LEFT and compares the top row; the error is the message.
Status<std::string> check_merge(const EngineTables& tables, const TileList& position,
                                const TopRow& expected, std::string_view name) {
    const auto board = board_from_tiles(position);
    if (!board) return board.error();
    const TileList moved = board_to_tiles(apply_move(tables, board.value(), Direction::Left));
    const TopRow top = {moved[0], moved[1], moved[2], moved[3]};
    if (top != expected) return "merge " + std::string(name) + " sai: " + format_top_row(top);
    return {};
}

}  // namespace

Check run_selftest_checks(const EngineTables& tables) {
    // 1. Four twos pair up into two fours.
    if (auto merged = check_merge(tables, FOUR_TWOS, {4, 4, 0, 0}, "2222"); !merged) {
        return Check::failure(merged.error());
    }
    // 2. Of three twos, the pair nearest cell 0 merges.
    if (auto merged = check_merge(tables, THREE_TWOS, {4, 2, 0, 0}, "222"); !merged) {
        return Check::failure(merged.error());
    }
    // 3. The search finds a move on a late-game position.
    const auto board = board_from_tiles(LATE_GAME);
    if (!board) return Check::failure(board.error());
    const SearchResult result = find_best_move(tables, board.value(), SELFTEST_BUDGET_MS);
    if (!result.best_move) return Check::failure("solver dung sai khi board co 4096");
    return result;
}

std::string format_pass_line(const SearchResult& result) {
    // A double holds any realistic microsecond count exactly.
    const double ms = static_cast<double>(result.elapsed_us) / 1000.0;
    std::string line = "SELFTEST PASS | move=";
    line += direction_name_or_none(result.best_move);
    line += " | depth=" + std::to_string(result.depth);
    line += " | nodes=" + std::to_string(result.nodes);
    line += " | ";
    line += format_fixed(ms, 1);
    line += " ms\n";
    return line;
}

ModeStatus run_selftest(const EngineTables& tables, int out_fd) {
    const auto checked = run_selftest_checks(tables);
    if (!checked) return ModeError{MessageError{checked.error()}};
    OutputBuffer out(out_fd);
    return out.write_and_flush(format_pass_line(checked.value()));
}

}  // namespace tessmarin
