#include "benchmark/runner.h"

#include <unistd.h>

#include <cerrno>

#include "benchmark/record.h"
#include "benchmark/report.h"
#include "board/moves.h"
#include "board/tile_generator.h"
#include "search/search.h"

namespace tessmarin {
namespace {

// Tells every sink, in order, until one fails.
template <typename... Event>
ModeStatus tell(std::span<BenchmarkSink* const> sinks,
                ModeStatus (BenchmarkSink::*call)(const Event&...), const Event&... event) {
    for (BenchmarkSink* sink : sinks) {
        if (auto status = (sink->*call)(event...); !status) return status;
    }
    return {};
}

}  // namespace

std::optional<std::uint64_t> move_budget(const BenchmarkConfig& config, Board board) {
    if (config.budget_ms) return config.budget_ms;
    if (config.fast_auto) return fast_automatic_budget_ms(count_empty(board), max_rank(board));
    return std::nullopt;
}

Expected<GameStats, ModeError> play_game(const EngineTables& tables, const BenchmarkConfig& config,
                                         std::uint64_t game, std::span<BenchmarkSink* const> sinks,
                                         const MoveSearch& search) {
    using Result = Expected<GameStats, ModeError>;
    // Each game has its own generator, so no game depends on the ones before.
    XorShift64 rng(config.seed, game);
    const SpawnModel rule = config.spawn();
    GameStats stats;
    // A game from a position starts from its board, and ends once it holds
    // the position's target.
    stats.position = config.position_of_game(game);
    const StartPosition* start =
        stats.position ? &config.positions->positions[static_cast<std::size_t>(*stats.position - 1)]
                       : nullptr;
    Board board = start ? start->board : initial_board(rng, rule);
    const auto reached_target = [&] { return start && max_rank(board) >= start->target; };

    // The search that finds no move adds nothing to the statistics.
    stats.end = reached_target() ? GameEnd::Target : GameEnd::Lost;
    while (stats.end == GameEnd::Lost) {
        const SearchResult result = search(tables, board, move_budget(config, board));
        if (!result.best_move) break;
        const Board moved = apply_move(tables, board, *result.best_move);
        if (moved == board) break;
        const Board before = board;
        board = spawn_tile(moved, rng, rule);

        stats.moves += 1;
        stats.depth_sum += result.depth;
        stats.elapsed_us_sum += result.elapsed_us;
        const MovePlayed played{game, before, result, board, stats};
        if (auto status = tell(sinks, &BenchmarkSink::move_played, played); !status) {
            return Result::failure(status.error());
        }
        if (reached_target()) {
            stats.end = GameEnd::Target;
        } else if (stats.moves > MOVE_CAP) {
            stats.end = GameEnd::MoveCap;
        }
    }

    stats.final_max_rank = max_rank(board);
    stats.final_board = board;
    return stats;
}

ModeStatus run_games(const BenchmarkConfig& config, const EngineTables& tables,
                     std::span<BenchmarkSink* const> sinks, const MoveSearch& search,
                     const NewGame& new_game) {
    // 1. The start; the run's time counts from after it.
    if (auto status = tell(sinks, &BenchmarkSink::run_started); !status) return status;
    const MonoTime start = steady_now();

    // 2. The games.
    BenchmarkTotals totals;
    for (std::uint64_t game = 1; game <= config.games; ++game) {
        if (new_game) new_game();
        const auto stats = play_game(tables, config, game, sinks, search);
        if (!stats) return stats.error();
        add_game(totals, stats.value());
        // The seed of a one-game run whose generator starts as this game's.
        const GameEnded ended{game, replay_seed(config.seed, game), stats.value(), totals};
        if (auto status = tell(sinks, &BenchmarkSink::game_ended, ended); !status) return status;
        if (game == UINT64_MAX) break;  // the loop counter would wrap
    }

    // 3. The end.
    const RunEnded ended{totals, time_between(start, steady_now())};
    if (auto status = tell(sinks, &BenchmarkSink::run_ended, ended); !status) return status;
    for (BenchmarkSink* sink : sinks) {
        if (auto status = sink->finish(); !status) return status;
    }
    return {};
}

ModeStatus run_benchmark_to(const BenchmarkConfig& config, const EngineTables& tables,
                            int stdout_fd, const MoveSearch& search, const NewGame& new_game) {
    // The report and record files come first: if one cannot be created,
    // nothing is written.
    std::optional<OutputFile> report;
    if (config.output) {
        auto opened = open_output_file(*config.output);
        if (!opened) return opened.error();
        report.emplace(std::move(opened.value()));
    }
    std::optional<RecordWriter> record;
    if (config.record) {
        auto opened = open_output_file(*config.record);
        if (!opened) return opened.error();
        record.emplace(config, std::move(opened.value()));
    }
    TextReport text(config, stdout_fd, std::move(report));
    BenchmarkSink* sinks[2] = {&text, record ? &*record : nullptr};
    return run_games(config, tables, std::span(sinks, record ? 2 : 1), search, new_game);
}

ModeStatus run_benchmark(std::span<const std::string> args, const EngineTables& tables) {
    auto parsed = parse_benchmark_args(args);
    if (!parsed) return parsed.error();
    BenchmarkConfig& config = parsed.value();
    // An evaluation file scores the lines its own way: the games are played
    // with tables built from it.
    if (auto status = load_evaluation_of(config); !status) return status;
    // A network scores the leaves instead, read before anything is written.
    if (auto status = load_network_of(config); !status) return status;
    // So are the positions the games start from, which must be of the run's rule.
    if (auto status = load_positions_of(config); !status) return status;
    EngineTablesPointer evaluated;
    if (config.evaluation) {
        evaluated = tables_with(tables, config.evaluation->evaluation);
        if (!evaluated) return os_error(ENOMEM);
    }
    const EngineTables& played = evaluated ? *evaluated : tables;
    // The search threads start before anything is written.
    if (config.threads) config.threads = search_threads(*config.threads);
    std::optional<StrongOptions> strong;
    if (config.strong) strong = StrongOptions{config.hash_mib.value_or(StrongTable::DEFAULT_MIB)};
    auto started = SearchWorkspace::with_threads(config.threads.value_or(1), strong);
    if (!started) return started.error();
    SearchWorkspace& workspace = started.value();
    // The search expects the tiles that the games spawn.
    const SearchLimits::Work work{config.nodes, config.depth};
    const NTupleNetwork* network = config.network ? &config.network->network : nullptr;
    const MoveSearch search = [&workspace, spawn = config.spawn(), work, network](
                                  const EngineTables& t, Board board,
                                  std::optional<std::uint64_t> budget_ms) {
        return workspace.find_best_move(t, board, SearchLimits{budget_ms, work}, spawn, network);
    };
    return run_benchmark_to(config, played, STDOUT_FILENO, search,
                            [&workspace] { workspace.new_game(); });
}

}  // namespace tessmarin
