#include "benchmark/runner.h"

#include <unistd.h>

#include "benchmark/generator.h"
#include "benchmark/record.h"
#include "board/moves.h"
#include "search/search.h"

namespace tessmarin {

std::optional<std::uint64_t> move_budget(const BenchmarkConfig& config, Board board) {
    if (config.budget_ms) return config.budget_ms;
    if (config.fast_auto) return fast_automatic_budget_ms(count_empty(board), max_rank(board));
    return std::nullopt;
}

Expected<GameStats, ModeError> play_game(const EngineTables& tables, const BenchmarkConfig& config,
                                         std::uint64_t game, BenchmarkOutput& out,
                                         const MoveSearch& search) {
    using Result = Expected<GameStats, ModeError>;
    // Each game has its own generator, so no game depends on the ones before.
    XorShift64 rng(config.seed, game);
    const SpawnModel rule = config.spawn();
    Board board = initial_board(rng, rule);
    GameStats stats;

    // The search that finds no move adds nothing to the statistics.
    for (;;) {
        const SearchResult result = search(tables, board, move_budget(config, board));
        if (!result.best_move) break;
        const Board moved = apply_move(tables, board, *result.best_move);
        if (moved == board) break;
        if (config.record_moves && out.recording()) {
            const std::string line = move_record(game, stats.moves + 1, board, result);
            if (auto status = out.emit_record(line); !status) {
                return Result::failure(status.error());
            }
        }
        board = spawn_tile(moved, rng, rule);

        stats.moves += 1;
        stats.depth_sum += result.depth;
        stats.elapsed_us_sum += result.elapsed_us;

        if (stats.moves % PROGRESS_INTERVAL == 0) {
            const std::string line = progress_line(game, config.games, stats.moves, max_rank(board),
                                                   stats.depth_sum, stats.elapsed_us_sum);
            if (auto status = out.emit_text(line); !status) return Result::failure(status.error());
        }
        if (stats.moves > MOVE_CAP) break;
    }

    stats.final_max_rank = max_rank(board);
    stats.final_board = board;
    return stats;
}

ModeStatus run_benchmark_to(const BenchmarkConfig& config, const EngineTables& tables,
                            int stdout_fd, const MoveSearch& search) {
    // The report and record files come first: if one cannot be created,
    // nothing is written.
    std::optional<OutputFile> report, record;
    if (config.output) {
        auto opened = open_output_file(*config.output);
        if (!opened) return opened.error();
        report.emplace(std::move(opened.value()));
    }
    if (config.record) {
        auto opened = open_output_file(*config.record);
        if (!opened) return opened.error();
        record.emplace(std::move(opened.value()));
    }
    BenchmarkOutput out(stdout_fd, std::move(report), std::move(record));

    // The run's time counts from after the header.
    if (auto status = out.emit_text(header_text(config)); !status) return status;
    if (auto status = out.emit_record(run_record(config)); !status) return status;
    const MonoTime start = SteadyClock::now();

    BenchmarkTotals totals;
    for (std::uint64_t game = 1; game <= config.games; ++game) {
        const auto stats = play_game(tables, config, game, out, search);
        if (!stats) return stats.error();
        add_game(totals, stats.value());
        if (auto status = out.emit_text(game_line(game, config.games, stats.value(), totals));
            !status) {
            return status;
        }
        // The seed of a one-game run whose generator starts as this game's.
        const std::uint64_t replay_seed = config.seed + (game - 1) * SEED_GAMMA;
        if (auto status = out.emit_record(game_record(game, replay_seed, stats.value())); !status) {
            return status;
        }
        if (game == UINT64_MAX) break;  // the loop counter would wrap
    }

    const MonoTime end = SteadyClock::now();
    const double seconds = seconds_between(start, end);
    if (auto status = out.emit_text(result_block_text(config, totals, seconds)); !status) {
        return status;
    }
    if (auto status = out.emit_record(end_record(config.games, elapsed_microseconds(start, end)));
        !status) {
        return status;
    }
    return out.finish();
}

ModeStatus run_benchmark(std::span<const std::string> args, const EngineTables& tables) {
    BenchmarkConfig config = parse_benchmark_args(args);
    // The search threads start before anything is written.
    if (config.threads) config.threads = search_threads(*config.threads);
    auto started = SearchWorkspace::with_threads(config.threads.value_or(1));
    if (!started) return started.error();
    SearchWorkspace& workspace = started.value();
    // The search expects the tiles that the games spawn.
    const SearchLimits::Work work{config.nodes, config.depth};
    const MoveSearch search = [&workspace, spawn = config.spawn(), work](
                                  const EngineTables& t, Board board,
                                  std::optional<std::uint64_t> budget_ms) {
        return workspace.find_best_move(t, board, SearchLimits{budget_ms, work}, spawn);
    };
    return run_benchmark_to(config, tables, STDOUT_FILENO, search);
}

}  // namespace tessmarin
