/*
 * Deals numbered games to worker threads and builds both training and evaluation on that. A run
 * alternates stretches of training with what must happen while no worker is running: adding the
 * stretch's totals to the state, opening a network stage, evaluating, and saving. The threads
 * share the dealer's atomic counters, and joining them at the end of a stretch makes their results
 * readable by the calling thread. Evaluation games are seeded by number and stored by number, so
 * thread timing does not change their figures. Training games also draw their tiles by number, but
 * they update shared weights as they play. A failed write ends the run with its status.
 */
#include "train/training_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "network/network_file.h"
#include "util/numbers.h"
#include "util/output.h"
#include "util/output_file.h"

namespace tessmarin {
namespace {

using Clock = std::chrono::steady_clock;

// Clock is steady, so a change of the system time cannot stretch or cut the save and report
// intervals.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How often the run's own thread looks at the stop flag and the clock.
constexpr auto MONITOR_INTERVAL = std::chrono::milliseconds(100);

// Games handed out by number to the threads of one stretch of a run. Every
// number a thread takes is played, and a thread takes none once `halt` is
// set, so the games played are always first, first + 1, ... with no gap.
struct GameDealer {
    // The defaults describe an empty range (1 to 0). The evaluations keep first at 1 and set just
    // last, so their game number minus 1 is an index into their results.
    std::uint64_t first = 1;
    std::uint64_t last = 0;
    std::atomic<std::uint64_t> next{1};
    std::atomic<bool> halt{false};
    // Counters for the progress reports; the joins order them for the totals.
    std::atomic<std::uint64_t> games{0};
    std::atomic<std::uint64_t> moves{0};
    std::atomic<unsigned> running{0};

    // Meant for after play_games has returned. Each thread that finds the range used up still
    // advances next, hence the min: for games 101 to 200 on 8 threads next ends at 209, and
    // min(209, 201) - 101 = 100. Halted with next at 151, it gives 50.
    std::uint64_t played() const {
        return std::min(next.load(std::memory_order_relaxed), last + 1) - first;
    }
};

// Plays games dealer.first to dealer.last on `threads` threads of their own
// with `play(game)`, calling `monitor()` from this thread every 100 ms while
// they run; `monitor` may set dealer.halt. Everything the threads wrote
// happens before the return (the joins).
template <typename Play, typename Monitor>
void play_games(GameDealer& dealer, unsigned threads, Play play, Monitor monitor) {
    // Both counters are set before a thread exists: a later store to running could overwrite a
    // worker's decrement and leave the loop below waiting forever. `play` is shared by reference
    // and called from several threads at once, so whatever it writes must be atomic or separate
    // for each game. With 0 threads nothing is played.
    dealer.next.store(dealer.first, std::memory_order_relaxed);
    dealer.running.store(threads, std::memory_order_relaxed);
    const auto work = [&dealer, &play] {
        while (!dealer.halt.load(std::memory_order_relaxed)) {
            // The halt check comes before a number is taken, not after. A number taken just as
            // halt is set is therefore still played, which is what played() counts on.
            const std::uint64_t game = dealer.next.fetch_add(1, std::memory_order_relaxed);
            if (game > dealer.last) break;
            const GameResult result = play(game);
            dealer.moves.fetch_add(result.moves, std::memory_order_relaxed);
            dealer.games.fetch_add(1, std::memory_order_relaxed);
        }
        dealer.running.fetch_sub(1, std::memory_order_relaxed);
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
    // Polling instead of joining at once leaves this thread free to call the monitor. The monitor
    // can run once more after the last worker has finished.
    while (dealer.running.load(std::memory_order_relaxed) > 0) {
        std::this_thread::sleep_for(MONITOR_INTERVAL);
        monitor();
    }
    for (std::thread& worker : workers) worker.join();
}

// Creates the file if it is missing and otherwise adds at its end, so a resumed run continues the
// same curve. The status of the write is kept before the descriptor is closed, and the descriptor
// is closed on failure too.
ModeStatus append_line(const std::string& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    const ModeStatus written = write_all(fd, line);
    ::close(fd);
    return written;
}

// The state file is written second: if the network file cannot be replaced, the state file on disk
// is left as it was.
ModeStatus save(const TrainingState& state, const std::string& dir) {
    const std::string bytes = encode_network(state.learner.network());
    const std::string_view pieces[] = {bytes};
    if (auto status = replace_file(dir + "/" + std::string(NETWORK_FILE), pieces); !status) {
        return status;
    }
    return save_training_state(state, dir + "/" + std::string(STATE_FILE));
}

}  // namespace

std::string format_curve_line(const CurvePoint& point, const TrainingConfig& config) {
    std::string reached;
    for (std::size_t i = 0; i < CURVE_RANKS; ++i) {
        if (i > 0) reached += ',';
        reached += '"';
        // The key is the tile, not the rank: i = 0 gives 1 << 11 = 2048, and i = 4 gives 1 << 15 =
        // 32768.
        reached += std::to_string(1u << (FIRST_CURVE_RANK + i));
        reached += "\":";
        reached += std::to_string(point.reached[i]);
    }
    std::string positions;
    // Without evaluation positions the key is left out of the record altogether, not written as an
    // empty list.
    if (!point.positions.empty()) {
        positions = ",\"positions\":[";
        for (std::size_t i = 0; i < point.positions.size(); ++i) {
            const CurvePoint::PositionRate& p = point.positions[i];
            if (i > 0) positions += ',';
            positions += "{\"target\":" + std::to_string(1u << p.target) +
                         ",\"games\":" + std::to_string(p.games) +
                         ",\"reached\":" + std::to_string(p.reached) +
                         ",\"mean_moves\":" + format_fixed(p.mean_moves(), 1) + "}";
        }
        positions += ']';
    }
    return "{\"type\":\"point\",\"schema\":1,\"games\":" + std::to_string(point.games) +
           ",\"moves\":" + std::to_string(point.moves) +
           ",\"seconds\":" + format_fixed(point.seconds, 1) +
           ",\"eval_games\":" + std::to_string(point.eval_games) +
           ",\"eval_seed\":" + std::to_string(config.eval_seed) +
           ",\"p2\":" + shortest_float(config.p2) + ",\"reached\":{" + reached +
           "},\"mean_score\":" + format_fixed(point.mean_score, 1) +
           ",\"mean_moves\":" + format_fixed(point.mean_moves, 1) +
           ",\"best_score\":" + std::to_string(point.best_score) + positions + "}\n";
}

std::vector<CurvePoint::PositionRate> evaluate_positions(const EngineTables& tables,
                                                         const NTupleNetwork& network,
                                                         const TrainingConfig& config,
                                                         unsigned threads) {
    const std::vector<EvalPosition>& positions = config.eval_positions;
    // Zero games without positions also keeps the modulo below from dividing by zero: the one
    // thread then started takes game 1, finds it past last = 0 and quits.
    const std::uint64_t games = positions.empty() ? 0 : config.eval_position_games;
    // One char per game, not vector<bool>: that packs neighbouring games into shared words, and
    // threads writing different games would race.
    std::vector<char> reached(static_cast<std::size_t>(games));
    std::vector<std::uint64_t> moves(static_cast<std::size_t>(games));
    GameDealer dealer;
    dealer.last = games;
    const SpawnModel rule = config.spawn_model();
    play_games(
        dealer, std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(games))),
        [&](std::uint64_t game) {
            const EvalPosition& p =
                positions[static_cast<std::size_t>((game - 1) % positions.size())];
            XorShift64 rng(config.eval_seed ^ POSITION_STREAM, game);
            const GameResult result =
                play_greedy_game(tables, network, rule, rng, p.board, p.target);
            reached[static_cast<std::size_t>(game - 1)] = result.max_rank >= p.target;
            moves[static_cast<std::size_t>(game - 1)] = result.moves;
            return result;
        },
        [] {});
    std::vector<CurvePoint::PositionRate> rates;
    for (std::uint64_t game = 1; game <= games; ++game) {
        const Rank target =
            positions[static_cast<std::size_t>((game - 1) % positions.size())].target;
        // Keeps the rates ascending with one entry per target, whatever the order of the
        // positions; several positions may share a target. With targets 12, 11, 12 and 7 games,
        // games 1, 3, 4, 6 and 7 count for 12, games 2 and 5 for 11, and 11 comes first.
        auto it = std::find_if(rates.begin(), rates.end(), [&](const CurvePoint::PositionRate& r) {
            return r.target >= target;
        });
        if (it == rates.end() || it->target != target) it = rates.insert(it, {target, 0, 0, 0});
        ++it->games;
        it->moves += moves[static_cast<std::size_t>(game - 1)];
        if (reached[static_cast<std::size_t>(game - 1)] != 0) ++it->reached;
    }
    return rates;
}

CurvePoint evaluate_network(const EngineTables& tables, const NTupleNetwork& network,
                            const TrainingConfig& config, unsigned threads) {
    std::vector<GameResult> results(static_cast<std::size_t>(config.eval_games));
    GameDealer dealer;
    dealer.last = config.eval_games;
    const SpawnModel rule = config.spawn_model();
    play_games(
        dealer, std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(config.eval_games))),
        [&](std::uint64_t game) {
            // The generator depends on the seed and the game number alone, so every point of a
            // curve faces the same streams and differences come from the network.
            XorShift64 rng(config.eval_seed, game);
            GameResult& result = results[static_cast<std::size_t>(game - 1)];
            result = play_greedy_game(tables, network, rule, rng);
            return result;
        },
        [] {});
    CurvePoint point;
    point.eval_games = config.eval_games;
    std::uint64_t score = 0;
    std::uint64_t moves = 0;
    for (const GameResult& result : results) {
        for (std::size_t i = 0; i < CURVE_RANKS; ++i) {
            // Counts are cumulative: a game whose largest tile is 8192 (rank 13) counts for 2048,
            // 4096 and 8192.
            if (result.max_rank >= FIRST_CURVE_RANK + i) ++point.reached[i];
        }
        score += result.score;
        moves += result.moves;
        point.best_score = std::max(point.best_score, result.score);
    }
    if (!results.empty()) {
        point.mean_score = static_cast<double>(score) / static_cast<double>(results.size());
        point.mean_moves = static_cast<double>(moves) / static_cast<double>(results.size());
    }
    point.positions = evaluate_positions(tables, network, config, threads);
    return point;
}

ModeStatus run_training(const EngineTables& tables, TrainingState& state, const std::string& dir,
                        const RunLimits& limits, const std::atomic<bool>& stop,
                        const TrainingEvents& events) {
    const Clock::time_point session_start = Clock::now();
    const double seconds_before = state.seconds;
    const std::string curve_path = dir + "/" + std::string(CURVE_FILE);
    const TrainingConfig& config = state.config;
    const SpawnModel rule = config.spawn_model();
    // evaluate_network fills in the evaluation's own fields; the training totals come from
    // `state`, which must therefore be brought up to date before this is called. The event follows
    // the append, so a reported point has already been written.
    const auto evaluate = [&]() -> ModeStatus {
        CurvePoint point =
            evaluate_network(tables, state.learner.network(), config, limits.threads);
        point.games = state.games;
        point.moves = state.moves;
        point.seconds = state.seconds;
        if (auto status = append_line(curve_path, format_curve_line(point, config)); !status) {
            return status;
        }
        events.evaluated(point);
        return {};
    };

    // 1. A new run's first point: the network before any game.
    if ((state.games == 0 || limits.evaluate_first) && !stop.load(std::memory_order_relaxed)) {
        if (auto status = evaluate(); !status) return status;
    }
    while (state.games < limits.target_games && !stop.load(std::memory_order_relaxed)) {
        // 2. Games up to the next evaluation point, or fewer when the run is
        // asked to stop or a checkpoint is due.
        const std::uint64_t point =
            (state.games / config.checkpoint_games + 1) * config.checkpoint_games;
        GameDealer dealer;
        dealer.first = state.games + 1;
        dealer.last = std::min(point, limits.target_games);
        const Clock::time_point stretch_start = Clock::now();
        Clock::time_point last_report = stretch_start;
        std::uint64_t reported_games = 0;
        std::uint64_t reported_moves = 0;
        const auto progress = [&] {
            const std::uint64_t games = dealer.games.load(std::memory_order_relaxed);
            const std::uint64_t moves = dealer.moves.load(std::memory_order_relaxed);
            // Never zero: the monitor first runs after a sleep of 100 ms, and last_report is set
            // at the end of a report, before the next sleep.
            const double interval =
                std::chrono::duration<double>(Clock::now() - last_report).count();
            TrainingProgress p;
            p.games = state.games + games;
            p.target_games = limits.target_games;
            p.moves = state.moves + moves;
            p.seconds = seconds_before + seconds_since(session_start);
            p.moves_per_second = static_cast<double>(moves - reported_moves) / interval;
            p.games_per_second = static_cast<double>(games - reported_games) / interval;
            return p;
        };
        play_games(
            dealer, limits.threads,
            [&](std::uint64_t game) {
                XorShift64 rng(config.seed, game);
                std::optional<Board> start;
                if (config.restart_share > 0.0f) {
                    // The restart decision has a stream of its own, so it takes no draws from
                    // `rng`, which supplies the game's tiles.
                    XorShift64 pick(config.seed ^ RESTART_STREAM, game);
                    if (draw_fraction(pick) < config.restart_share) {
                        // Drawn in its own statement because C++ does not fix the order in which a
                        // call's arguments are evaluated; two draws inside the call could swap.
                        const std::uint64_t r1 = pick.next_u64();
                        start = state.pool.draw(r1, pick.next_u64());
                    }
                }
                RestartPool* pool = config.restart_milestones.empty() ? nullptr : &state.pool;
                return state.learner.play_training_game(tables, rule, rng, start, pool,
                                                        config.two_ply_rank);
            },
            [&] {
                // Halting ends the stretch, not the run: workers finish their games, the state is
                // saved, and unless `stop` is set the outer loop goes on. Halted after game 1340
                // on the way to 2000, the next stretch deals 1341 to 2000.
                if (stop.load(std::memory_order_relaxed) ||
                    seconds_since(stretch_start) >= limits.save_seconds) {
                    dealer.halt.store(true, std::memory_order_relaxed);
                }
                if (seconds_since(last_report) >= limits.progress_seconds) {
                    const TrainingProgress p = progress();
                    events.progress(p);
                    last_report = Clock::now();
                    reported_games = dealer.games.load(std::memory_order_relaxed);
                    reported_moves = dealer.moves.load(std::memory_order_relaxed);
                }
            });
        // With the workers joined, the numbers dealt are exactly the games finished, so the next
        // stretch can start at state.games + 1 without skipping or repeating one.
        state.games += dealer.played();
        state.moves += dealer.moves.load(std::memory_order_relaxed);
        // Computed afresh from the session's start rather than added up, so no stretch is counted
        // twice.
        state.seconds = seconds_before + seconds_since(session_start);

        // 3. A stage the games reached opens (no game is under way), then the
        // evaluation at its point and the checkpoint.
        if (state.learner.next_stage_reached()) state.learner.open_next_stage();
        // False when the stretch was halted early or target_games lies below the point: a run to
        // 2500 games with points every 1000 evaluates at 1000 and 2000 and just saves at 2500.
        if (state.games == point) {
            if (auto status = evaluate(); !status) return status;
        }
        // Reached after a halted stretch too, so a run that is asked to stop saves its last games
        // before the loop condition ends it.
        if (auto status = save(state, dir); !status) return status;
        TrainingProgress saved;
        saved.games = state.games;
        saved.target_games = limits.target_games;
        saved.moves = state.moves;
        saved.seconds = state.seconds;
        saved.open_stages = state.learner.network().open_stages();
        saved.stages = state.learner.network().stage_count();
        events.saved(saved);
    }
    return {};
}

}  // namespace tessmarin
