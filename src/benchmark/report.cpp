/*
 * Words the run as text for a reader and sends it to standard output and, if there is one, to a
 * report file. The free functions turn the raw sums of the stats and totals into averages and
 * percentages. Each event method of TextReport has one of them build its text and passes it to
 * emit_text, the single way out, so both places are given the same text. finish closes the report
 * file alone; text emitted after it would go to standard output only.
 */
#include "benchmark/report.h"

#include <cstdio>
#include <string>
#include <utility>

#include "board/codec.h"
#include "util/numbers.h"

namespace tessmarin {
namespace {

// Right-aligned in a field of at least `width` characters.
std::string right_aligned(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    // A value too wide for the field is kept whole and pushes the rest of the line right: 42 in a
    // width of 5 gets three spaces, 1234567 gets none.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// Exact up to 2^53; larger counts are rounded.
double to_double(std::uint64_t value) { return static_cast<double>(value); }
// Rounds to nearest, like every other integer the report converts.
double to_double(u128 value) { return static_cast<double>(value); }

// Ratios whose divisor can be 0 yield 0.
double per_move_depth(std::uint64_t depth_sum, std::uint64_t moves) {
    return moves == 0 ? 0.0 : to_double(depth_sum) / to_double(moves);
}
// Microseconds in, milliseconds out: 2,500,000 us over 1000 moves is 2500 ms / 1000 = 2.5 ms a
// move.
double per_move_ms(u128 elapsed_us_sum, std::uint64_t moves) {
    return moves == 0 ? 0.0 : (to_double(elapsed_us_sum) / 1000.0) / to_double(moves);
}
// 3 of 20 is 300 / 20 = 15.
double percent(std::uint64_t count, std::uint64_t of) {
    return of == 0 ? 0.0 : (to_double(count) * 100.0) / to_double(of);
}

// Indexed together with totals.reached, so the order must match: index 1 is the 4096 count that
// game_line reads too. The labels are padded to one width to line up the figures.
constexpr std::string_view THRESHOLD_LABELS[THRESHOLD_COUNT] = {
    "2048+ : ", "4096+ : ", "8192+ : ", "16384+: ", "32768+: "};

}  // namespace

// A fixed budget wins over --fast-auto when both are set. The work budget has no say here;
// header_text gives it a line of its own.
std::string budget_label(const BenchmarkConfig& config) {
    if (config.budget_ms) return std::to_string(*config.budget_ms) + " ms";
    if (config.fast_auto) return "AUTO FAST (10-60 ms)";
    return "AUTO FULL";
}

std::string spawn_label(const BenchmarkConfig& config) {
    const SpawnModel rule = config.spawn();
    if (rule.twos_only()) return "2 only (100%)";
    // Four significant digits: 0.9 reads as 90 and 10, not as the nearest
    // single-precision values 89.99999 and 10.000002.
    const auto percent = [](float p) {
        char text[32];
        // n is the length written without the closing zero. A percentage in four significant
        // digits is far shorter than the buffer, so nothing is cut off. With p2 at 0.9 the label
        // is "2 90% / 4 10%".
        const int n = std::snprintf(text, sizeof text, "%.4g", static_cast<double>(p) * 100.0);
        return std::string(text, static_cast<std::size_t>(n));
    };
    return "2 " + percent(rule.p2) + "% / 4 " + percent(rule.p4) + "%";
}

// The first two lines are always there. Those after them depend on the options, so a run without
// extras has a header of two lines.
std::string header_text(const BenchmarkConfig& config) {
    std::string text = "Tessmarin2048 Phase 1 Benchmark\nGames: " + std::to_string(config.games) +
                       " | Spawn: " + spawn_label(config) + " | Budget: " + budget_label(config) +
                       "\n";
    // Only a count of 2 or more gets a line; an absent count, 1, and 0 for one per core print
    // none.
    if (config.threads && *config.threads >= 2) {
        text += "Threads: " + std::to_string(*config.threads) + "\n";
    }
    if (config.evaluation) {
        text += "Evaluation: " + config.evaluation->name + " (digest " + config.evaluation->digest +
                ")\n";
    }
    if (config.network) {
        text += "Network: " + config.network->name + " (digest " + config.network->digest + ")\n";
    }
    if (config.strong) {
        text += "Strong search: table " +
                std::to_string(config.hash_mib.value_or(StrongTable::DEFAULT_MIB)) + " MiB\n";
    }
    if (config.positions) {
        text += "Positions: " + config.positions->name + " (" +
                std::to_string(config.positions->positions.size()) + ", digest " +
                config.positions->digest + ")";
        if (config.position) text += ", position " + std::to_string(*config.position) + " alone";
        text += "\n";
    }
    // Either limit may stand alone, and the comma appears only between two: "Work budget: 5000
    // nodes, depth 6 a move, no time limit". The Budget label above is printed all the same, and
    // this line tells the reader that time does not limit the search.
    if (config.nodes || config.depth) {
        text += "Work budget: ";
        if (config.nodes) text += std::to_string(*config.nodes) + " nodes";
        if (config.nodes && config.depth) text += ", ";
        if (config.depth) text += "depth " + std::to_string(*config.depth);
        text += " a move, no time limit\n";
    }
    return text;
}

// The averages cover the game up to this move and not the moves since the last progress line.
std::string progress_line(std::uint64_t game, std::uint64_t games, std::uint64_t moves,
                          Rank max_rank, std::uint64_t depth_sum, u128 elapsed_us_sum) {
    return "  Ván " + std::to_string(game) + "/" + std::to_string(games) + " | move " +
           right_aligned(moves, 5) + " | max " + right_aligned(tile_value(max_rank), 5) +
           " | depth " + format_fixed(per_move_depth(depth_sum, moves), 2) + " | " +
           format_fixed(per_move_ms(elapsed_us_sum, moves), 1) + " ms/nước\n";
}

// The 4096+ share is taken over the games played so far, not over the whole run: 3 after game 12
// of 100 reads "3/12 (25.0%)". For that to be right, `totals` must already include this game.
std::string game_line(std::uint64_t game, std::uint64_t games, const GameStats& stats,
                      const BenchmarkTotals& totals, const StartPosition* position) {
    const std::uint64_t reached_4096 = totals.reached[1];
    std::string played;
    // `played` stays empty for a game that did not start from a position, so its line ends after
    // the 4096+ share.
    if (position && stats.position) {
        played = " | position " + std::to_string(*stats.position) + ": ";
        if (stats.end == GameEnd::Target) {
            played += std::to_string(tile_value(position->target)) + " reached";
        } else {
            played += stats.end == GameEnd::MoveCap ? "move cap" : "lost";
        }
    }
    return "Ván " + std::to_string(game) + "/" + std::to_string(games) + " | Max " +
           right_aligned(tile_value(stats.final_max_rank), 5) + " | Moves " +
           right_aligned(stats.moves, 5) + " | Depth TB " +
           format_fixed(per_move_depth(stats.depth_sum, stats.moves), 2) + " | Solve " +
           format_fixed(per_move_ms(stats.elapsed_us_sum, stats.moves), 1) + " ms/nước | 4096+ " +
           std::to_string(reached_4096) + "/" + std::to_string(game) + " (" +
           format_fixed(percent(reached_4096, game), 1) + "%)" + played + "\n";
}

// Here the shares are over the configured number of games, unlike the running share in game_line.
// With 0 games every share and average is 0.
std::string result_block_text(const BenchmarkConfig& config, const BenchmarkTotals& totals,
                              double seconds) {
    const std::string games = std::to_string(config.games);
    std::string text = "\nKẾT QUẢ\n";
    for (std::size_t i = 0; i < THRESHOLD_COUNT; ++i) {
        text += THRESHOLD_LABELS[i];
        text += std::to_string(totals.reached[i]) + "/" + games + " = " +
                format_fixed(percent(totals.reached[i], config.games), 1) + "%\n";
    }
    // The target differs from position to position, so this counts games that reached their own
    // target, whatever its tile.
    if (config.positions) {
        text += "Target: " + std::to_string(totals.reached_target) + "/" + games + " = " +
                format_fixed(percent(totals.reached_target, config.games), 1) + "%\n";
    }
    const double moves_per_game =
        config.games == 0 ? 0.0 : to_double(totals.total_moves) / to_double(config.games);
    text += "Moves TB: " + format_fixed(moves_per_game, 1) + "\n";
    // Depth and solve time are averaged over all moves, so long games weigh more: 100 moves at
    // depth 3 and 300 at depth 5 give 1800 / 400 = 4.50, not 4.00.
    text += "Depth TB: " + format_fixed(per_move_depth(totals.total_depth, totals.total_moves), 2) +
            "\n";
    text +=
        "Solve TB: " + format_fixed(per_move_ms(totals.total_elapsed_us, totals.total_moves), 1) +
        " ms/nước\n";
    text += "Thời gian: " + format_fixed(seconds, 1) + "s\n";
    return text;
}

// A span of 2 s and 500,000,000 ns gives 2.5.
double seconds_between(MonoTime start, MonoTime end) {
    const MonoTime span = time_between(start, end);
    return to_double(span.sec) + static_cast<double>(span.nsec) / 1'000'000'000.0;
}

TextReport::TextReport(const BenchmarkConfig& config, int stdout_fd,
                       std::optional<OutputFile> report)
    : stdout_(stdout_fd), report_(std::move(report)), config_(config) {}

ModeStatus TextReport::emit_text(std::string_view text) {
    // Standard output comes first, and if it fails the report file does not get this text either.
    if (auto status = stdout_.write_and_flush(text); !status) return status;
    if (report_) return report_->write_and_flush(text);
    return {};
}

ModeStatus TextReport::run_started() { return emit_text(header_text(config_)); }

ModeStatus TextReport::move_played(const MovePlayed& move) {
    // Moves that are not a multiple of the interval succeed without output, so a game shorter than
    // the interval shows only its closing line.
    if (move.stats.moves % PROGRESS_INTERVAL != 0) return {};
    return emit_text(progress_line(move.game, config_.games, move.stats.moves, max_rank(move.after),
                                   move.stats.depth_sum, move.stats.elapsed_us_sum));
}

ModeStatus TextReport::game_ended(const GameEnded& game) {
    return emit_text(game_line(game.game, config_.games, game.stats, game.totals,
                               position_of(config_, game.stats)));
}

// run.elapsed is already a span, so a zero start turns it into seconds.
ModeStatus TextReport::run_ended(const RunEnded& run) {
    return emit_text(result_block_text(config_, run.totals, seconds_between({}, run.elapsed)));
}

// Without a report file there is nothing to close. The file is dropped whatever the close returns,
// so it is not closed twice and a later call succeeds.
ModeStatus TextReport::finish() {
    if (!report_) return {};
    ModeStatus status = report_->close();
    report_.reset();
    return status;
}

}  // namespace tessmarin
