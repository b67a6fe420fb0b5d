/*
 * Trains networks in run folders, and evaluates, exports or samples what such runs hold. The
 * arguments become one Command shared by six commands; new and fork merge it into a configuration
 * with `with_restarts`, and new, fork and resume all end in `train`, which hands the state to
 * run_training together with callbacks that print its progress. eval and export get their network
 * from `read_network`, so they take a run folder or a network file alike. A signal handler and the
 * training share a single stop flag. The state file in a folder decides whether a run exists
 * there: new and fork refuse such a folder, resume needs it.
 */
#include "cli/train_tool.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <new>
#include <optional>
#include <thread>

#include "benchmark/positions.h"
#include "cli/error_line.h"
#include "network/network_file.h"
#include "network/tuple_sets.h"
#include "train/training_run.h"
#include "util/numbers.h"
#include "util/output.h"
#include "util/output_file.h"

namespace tessmarin {
namespace {

// A lock inside the atomic could be held by the very thread the signal interrupts, and the handler
// would then wait for it forever.
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set by a signal handler");
std::atomic<bool> stop_requested{false};

// The flag publishes no other data, so relaxed order is enough. Nothing here clears it again: once
// set, it holds until the process ends.
extern "C" void request_stop(int) { stop_requested.store(true, std::memory_order_relaxed); }

struct Usage {};

// What the command line asks, before it is checked against a run folder.
struct Command {
    std::string command;
    // The run folder, or for eval and export possibly a network file. For a fork read_command
    // makes this the new folder and moves the parent's to `from`.
    std::string path;
    TrainingConfig config;
    // The meaning depends on the command: the total to train up to for new, resume and fork, the
    // games to play for eval, and the boards to take per milestone for positions.
    std::optional<std::uint64_t> games;
    std::optional<unsigned> threads;
    double progress_seconds = 30.0;
    double save_minutes = 10.0;
    // Kept apart from `config` because eval uses it as its evaluation seed, and a fork has to know
    // whether it was given at all.
    std::optional<std::uint64_t> seed;
    std::string out;    // export: the network file to write
    float step = 0.0f;  // export: the scale of its weights (0: 16-bit precision)
    float drop = 0.0f;  // export: weights closer than this to their start go back to it
    std::string from;   // fork: the parent run's folder
    // new and fork: the restarts, the evaluation positions, the stages and
    // the checkpoint interval as given (a fork keeps its parent's otherwise);
    // eval: the positions to play from.
    std::optional<std::vector<RankSet>> milestones;
    std::optional<float> restart_share;
    std::optional<std::uint32_t> pool_size;
    std::optional<std::string> positions;
    std::optional<std::uint64_t> position_games;
    std::optional<std::vector<Rank>> stages;
    std::optional<std::uint64_t> checkpoint_games;
    std::optional<Rank> two_ply_rank;
};

// Boards kept for each milestone unless --pool-size says otherwise.
constexpr std::uint32_t DEFAULT_POOL_SIZE = 2048;
// Games from each evaluation position unless --eval-position-games says.
constexpr std::uint64_t DEFAULT_GAMES_PER_POSITION = 64;

using Parsed = Expected<Command, std::string>;

// Tries the text as the name of a set first, then as lists of cells: "0,1,2,3/4,5,6,7" gives two
// tuples of four cells. Only the range 0 to 15 of a cell is checked here; read_command puts the
// resulting shape through shape_fault. An empty text that names no set gives an empty list, not a
// refusal.
std::optional<std::vector<TupleCells>> parse_tuples(std::string_view text) {
    if (auto named = named_tuple_set(text)) return named;
    std::vector<TupleCells> tuples;
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        // Without a slash the position is npos, and substr then takes all that is left. The comma
        // below works the same way.
        std::string_view tuple = text.substr(0, slash);
        TupleCells cells;
        while (true) {
            const std::size_t comma = tuple.find(',');
            const auto cell = parse_unsigned(tuple.substr(0, comma), 15);
            if (!cell) return std::nullopt;
            cells.push_back(static_cast<std::uint8_t>(*cell));
            if (comma == std::string_view::npos) break;
            tuple.remove_prefix(comma + 1);
        }
        tuples.push_back(std::move(cells));
        if (slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
        // Refuses a slash at the end. Without this test the loop condition would end the loop and
        // "0,1/" would pass as "0,1".
        if (text.empty()) return std::nullopt;
    }
    return tuples;
}

// Keeps the order and any repeats of the text. Whether the ranks make valid stages is for
// shape_fault to judge, later in read_command for a new run and in `fork` for a fork.
std::optional<std::vector<Rank>> parse_ranks(std::string_view text) {
    std::vector<Rank> ranks;
    while (true) {
        const std::size_t comma = text.find(',');
        const auto rank = parse_unsigned(text.substr(0, comma), MAX_RANK);
        if (!rank) return std::nullopt;
        ranks.push_back(static_cast<Rank>(*rank));
        if (comma == std::string_view::npos) return ranks;
        text.remove_prefix(comma + 1);
    }
}

// Serves --save-minutes too: the number has no unit here, it only has to be above 0.
std::optional<double> parse_seconds(std::string_view text) {
    const auto value = parse_finite_float(text);
    if (!value || *value <= 0.0f) return std::nullopt;
    return *value;
}

// The error has two forms: an empty optional asks for the usage text and status 2, while a message
// is printed as it is with status 1.
Expected<Command, std::optional<std::string>> read_command(std::span<const std::string> args) {
    using Result = Expected<Command, std::optional<std::string>>;
    const auto usage = [] { return Result::failure(std::nullopt); };
    const auto bad = [](std::string_view name, std::string_view what) {
        return Result::failure(std::string(name) + " needs " + std::string(what));
    };
    if (args.size() < 3) return usage();
    Command c;
    c.command = args[1];
    c.path = args[2];
    if (c.command != "new" && c.command != "resume" && c.command != "eval" &&
        c.command != "export" && c.command != "fork" && c.command != "positions") {
        return usage();
    }
    std::size_t first_option = 3;
    // These three commands take a second path, so their options start one element later.
    if (c.command == "export" || c.command == "fork" || c.command == "positions") {
        if (args.size() < 4) return usage();
        c.out = args[3];
        first_option = 4;
    }
    // A fork names its parent first and its new folder second. After this swap `path` is the
    // folder being trained, as it is for new and resume, so `train` and the test for an existing
    // run need no special case.
    if (c.command == "fork") {
        c.from = c.path;
        c.path = c.out;
    }
    // The default shape, which --tuples replaces. The name has to be one that named_tuple_set
    // knows, since the result is dereferenced without a test.
    c.config.shape.tuples = *named_tuple_set("6x4");
    for (std::size_t i = first_option; i < args.size(); ++i) {
        const std::string& name = args[i];
        // The one option without a value, so it has to be handled before the test that a value
        // follows.
        if (name == "--coherence" && c.command == "new") {
            c.config.rule.coherence = true;
            continue;
        }
        if (i + 1 == args.size()) return usage();
        const std::string& value = args[++i];
        const bool is_new = c.command == "new";
        const bool is_eval = c.command == "eval";
        const bool is_fork = c.command == "fork";
        // A test also names the commands that take its option, so a known option given to the
        // wrong command falls down the chain to the usage text.
        if (name == "--restart-at" && (is_new || is_fork)) {
            const auto milestones = parse_milestones(value);
            if (!milestones) {
                return bad(name, "up to " + std::to_string(MAX_MILESTONES) +
                                     " milestones as tiles, 8192,16384,16384+8192");
            }
            c.milestones = *milestones;
        } else if (name == "--restart-share" && (is_new || is_fork)) {
            const auto p = parse_probability(value);
            if (!p) return bad(name, "a share from 0 to 1");
            c.restart_share = *p;
        } else if (name == "--pool-size" && (is_new || is_fork)) {
            const auto n = parse_unsigned(value, 1'000'000);
            if (!n || *n == 0) return bad(name, "a number of boards from 1 to 1000000");
            c.pool_size = static_cast<std::uint32_t>(*n);
        } else if ((name == "--eval-positions" && (is_new || is_fork)) ||
                   (name == "--positions" && is_eval)) {
            c.positions = value;
        } else if (name == "--eval-position-games" && (is_new || is_fork)) {
            const auto n = parse_unsigned(value, 10'000'000);
            if (!n || *n == 0) return bad(name, "a number of games from 1 to 10000000");
            c.position_games = *n;
        } else if (name == "--two-ply-from" && (is_new || is_fork)) {
            const auto tile = parse_unsigned(value, 32768);
            // The option is given as a tile but stored as a rank. A single set bit means a power
            // of two, whose trailing zeros are the rank: 8192 gives 13. The bounds 4 and 32768
            // make the ranks 2 to 15.
            if (!tile || *tile < 4 || !std::has_single_bit(*tile)) {
                return bad(name, "a tile from 4 to 32768");
            }
            c.two_ply_rank = static_cast<Rank>(std::countr_zero(*tile));
        } else if (name == "--stages" && (is_new || is_fork)) {
            const auto ranks = parse_ranks(value);
            if (!ranks) return bad(name, "ranks (1 to 15) as 13,14");
            c.stages = *ranks;
        } else if (name == "--checkpoint-games" && (is_new || is_fork)) {
            const auto n = parse_unsigned(value);
            if (!n || *n == 0) return bad(name, "a number of games from 1");
            c.checkpoint_games = *n;
        } else if (c.command == "positions") {
            // Whatever option the positions command is given ends in this branch, and export's in
            // the next, so the options further down, such as --games and --threads, are not open
            // to either.
            const auto n = parse_unsigned(value, 1'000'000);
            if (name != "--count") return usage();
            if (!n || *n == 0) return bad(name, "a number of boards from 1 to 1000000");
            c.games = *n;
        } else if (c.command == "export") {
            const auto number = parse_finite_float(value);
            if (name == "--step") {
                // 0 is refused because a step of 0 is what the export sees when the option is
                // absent. --drop may be 0, which changes no weight.
                if (!number || *number <= 0.0f) return bad(name, "a step above 0");
                c.step = *number;
            } else if (name == "--drop") {
                if (!number || *number < 0.0f) return bad(name, "a weight size from 0");
                c.drop = *number;
            } else {
                return usage();
            }
        } else if (name == "--games") {
            const auto n = parse_unsigned(value);
            if (!n || *n == 0) return bad(name, "a number of games from 1");
            c.games = *n;
        } else if (name == "--threads") {
            const auto n = parse_unsigned(value, 1024);
            if (!n || *n == 0) return bad(name, "a thread count from 1 to 1024");
            c.threads = static_cast<unsigned>(*n);
        } else if (name == "--progress-seconds" && !is_eval) {
            const auto s = parse_seconds(value);
            if (!s) return bad(name, "a number of seconds above 0");
            c.progress_seconds = *s;
        } else if (name == "--save-minutes" && !is_eval) {
            const auto s = parse_seconds(value);
            if (!s) return bad(name, "a number of minutes above 0");
            c.save_minutes = *s;
        } else if (name == "--p2" && (is_new || is_eval)) {
            const auto p = parse_probability(value);
            if (!p) return bad(name, "a probability from 0 to 1");
            c.config.p2 = *p;
        } else if (name == "--seed" && (is_new || is_eval || is_fork)) {
            const auto s = parse_unsigned(value);
            if (!s) return bad(name, "a number");
            c.seed = *s;
        } else if (!is_new) {
            // The options below this point belong to new alone; a fork cannot change its parent's
            // tuples or learning rule.
            return usage();
        } else if (name == "--tuples") {
            const auto tuples = parse_tuples(value);
            if (!tuples) return bad(name, "6x4, 5x4, 4x5 or cells as 0,1,2,3/4,5,6,7");
            c.config.shape.tuples = *tuples;
        } else if (name == "--alpha") {
            const auto a = parse_finite_float(value);
            if (!a || *a <= 0.0f || *a > 1.0f) return bad(name, "a step from above 0 to 1");
            c.config.rule.alpha = *a;
        } else if (name == "--init") {
            const auto v = parse_finite_float(value);
            if (!v || *v < 0.0f || *v > 1e7f) return bad(name, "a value from 0 to 10000000");
            c.config.initial_value = *v;
        } else if (name == "--eval-games") {
            const auto n = parse_unsigned(value, 1'000'000);
            if (!n || *n == 0) return bad(name, "a number of games from 1 to 1000000");
            c.config.eval_games = *n;
        } else if (name == "--eval-seed") {
            const auto s = parse_unsigned(value);
            if (!s) return bad(name, "a number");
            c.config.eval_seed = *s;
        } else {
            return usage();
        }
    }
    // Only a new run takes these into its configuration here. A fork starts from its parent's
    // configuration and applies them in `fork`.
    if (c.seed && c.command == "new") c.config.seed = *c.seed;
    if (c.stages && c.command == "new") c.config.shape.stage_ranks = *c.stages;
    if (c.checkpoint_games && c.command == "new") c.config.checkpoint_games = *c.checkpoint_games;
    // Comes after the stages are copied, so that tuples and stages are judged together. For the
    // other commands this sees only the default shape.
    if (const auto fault = shape_fault(c.config.shape)) {
        return Result::failure("--tuples/--stages: the network is invalid: " + *fault);
    }
    return c;
}

// The restarts and evaluation positions of the command line on `config`
// (a new run's, or the parent's of a fork).
Expected<TrainingConfig, std::string> with_restarts(const Command& c, TrainingConfig config) {
    using Result = Expected<TrainingConfig, std::string>;
    // The defaults fill in only what `config` lacks, so a fork with new milestones keeps its
    // parent's pool size and its share if that is not 0. The explicit options follow and win:
    // --restart-share 0 stays 0.
    if (c.milestones) {
        config.restart_milestones = *c.milestones;
        if (config.pool_capacity == 0) config.pool_capacity = DEFAULT_POOL_SIZE;
        if (config.restart_share == 0.0f) config.restart_share = 0.5f;
    }
    if (c.pool_size) config.pool_capacity = *c.pool_size;
    if (c.two_ply_rank) config.two_ply_rank = *c.two_ply_rank;
    if (c.restart_share) config.restart_share = *c.restart_share;
    // Tests the combined configuration, not the command line, so a fork may change the share or
    // the pool size alone when its parent already has milestones.
    if ((c.restart_share || c.pool_size) && config.restart_milestones.empty()) {
        return Result::failure("--restart-share and --pool-size need --restart-at");
    }
    if (c.positions) {
        const auto loaded = load_positions(*c.positions);
        if (!loaded) return Result::failure(error_line(loaded.error()));
        // Positions given to a fork replace its parent's; they are not added to them.
        config.eval_positions.clear();
        for (const StartPosition& p : loaded.value().positions) {
            // The run's tile rule is taken from `config`, so its p2 has to be final before this
            // call. One position under another rule refuses the whole file.
            if (!same_rule(p, config.spawn_model())) {
                return Result::failure("--eval-positions " + *c.positions + ": line " +
                                       std::to_string(p.line) + " is of p2 " + p.p2 +
                                       ", the run's is " + shortest_float(config.p2));
            }
            config.eval_positions.push_back({p.board, p.target});
        }
        // The field is a total over all positions: 10 positions give 640 games.
        config.eval_position_games = DEFAULT_GAMES_PER_POSITION * config.eval_positions.size();
    }
    if (c.position_games) {
        // As with the restarts, a fork may rely on the positions of its parent and change only the
        // number of games.
        if (config.eval_positions.empty()) {
            return Result::failure("--eval-position-games needs --eval-positions");
        }
        config.eval_position_games = *c.position_games;
    }
    return config;
}

int fail(std::string_view message) {
    (void)write_all(STDERR_FILENO, "tessmarin2048-train: " + std::string(message) + "\n");
    return 1;
}

// Gives two units and cuts off the rest: 3725 seconds read "1h2m", and 125 read "2m5s". Negative
// values are raised to 0 first, because converting a negative double to an unsigned integer is
// undefined.
std::string duration(double seconds) {
    const auto s = static_cast<std::uint64_t>(std::max(0.0, seconds));
    if (s >= 3600) return std::to_string(s / 3600) + "h" + std::to_string(s / 60 % 60) + "m";
    return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
}

// "reached 16384 in 40 of 512 (7.8%), 32768 in ..." of the position games.
std::string position_rates(const CurvePoint& point) {
    std::string text = "reached";
    for (std::size_t i = 0; i < point.positions.size(); ++i) {
        const CurvePoint::PositionRate& p = point.positions[i];
        // A position without games shows 0.0% and does not divide by zero.
        const double rate =
            p.games == 0 ? 0.0
                         : 100.0 * static_cast<double>(p.reached) / static_cast<double>(p.games);
        // The target is a rank, and the shift turns it into its tile: 14 gives 16384.
        text += (i > 0 ? ", " : " ") + std::to_string(1u << p.target) + " in " +
                std::to_string(p.reached) + " of " + std::to_string(p.games) + " (" +
                format_fixed(rate, 1) + "%, " + format_fixed(p.mean_moves(), 0) + " moves)";
    }
    return text;
}

std::string rates(const CurvePoint& point) {
    std::string text;
    // Entry i of `reached` belongs to the rank FIRST_CURVE_RANK + i, so the column heading and the
    // count have to use the same offset.
    for (std::size_t i = 0; i < CURVE_RANKS; ++i) {
        const double rate = point.eval_games == 0 ? 0.0
                                                  : 100.0 * static_cast<double>(point.reached[i]) /
                                                        static_cast<double>(point.eval_games);
        if (i > 0) text += ' ';
        text += std::to_string(1u << (FIRST_CURVE_RANK + i));
        text += ' ';
        text += format_fixed(rate, 1);
        text += '%';
    }
    text += ", mean score " + format_fixed(point.mean_score, 0) + ", mean moves " +
            format_fixed(point.mean_moves, 0);
    if (!point.positions.empty()) text += "; from the positions, " + position_rates(point);
    return text;
}

void say(const std::string& line) { (void)write_all(STDERR_FILENO, line + "\n"); }

// hardware_concurrency may return 0 when the number is unknown, and the training needs at least
// one thread.
unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The common end of new, fork and resume: returns 0 when run_training ends without an error, and 1
// with its error line otherwise.
int train(const Command& command, TrainingState& state, const EngineTables& tables,
          bool evaluate_first = false) {
    // 1. Stop signals end the run at its next checkpoint.
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // 2. The run, with its reports.
    RunLimits limits;
    // Without --games the target already in the state stands. The chosen target is written back to
    // the state, so that it and the limits agree.
    limits.target_games = command.games.value_or(state.target_games);
    state.target_games = limits.target_games;
    limits.threads = command.threads.value_or(default_threads());
    limits.progress_seconds = command.progress_seconds;
    limits.save_seconds = 60.0 * command.save_minutes;
    limits.evaluate_first = evaluate_first;
    // Shared by two callbacks: `evaluated` replaces it, and `progress` repeats it at the end of
    // its lines until the next evaluation.
    std::string latest = "no evaluation yet in this session";
    const auto progress = [&](const TrainingProgress& p) {
        // With 4000000 of 10000000 games played at 500 a second this is 12000 seconds, shown as
        // "3h20m". The min keeps the unsigned subtraction from wrapping when more games have been
        // played than the target asks, and a rate of 0 gives 0.
        const double left =
            p.games_per_second > 0.0
                ? static_cast<double>(p.target_games - std::min(p.games, p.target_games)) /
                      p.games_per_second
                : 0.0;
        say("train: " + std::to_string(p.games) + " of " + std::to_string(p.target_games) +
            " games, " + format_fixed(p.moves_per_second, 0) + " moves/s, " +
            format_fixed(p.games_per_second, 1) + " games/s, " + duration(p.seconds) +
            " trained, about " + duration(left) + " left; " + latest);
    };
    const auto evaluated = [&](const CurvePoint& point) {
        latest = "eval at " + std::to_string(point.games) + ": " + rates(point);
        say("train: " + latest);
    };
    const auto saved = [&](const TrainingProgress& p) {
        // A network with a single stage gets no stage text, since there is nothing to open.
        const std::string stages = p.stages == 1 ? ""
                                                 : ", " + std::to_string(p.open_stages) + " of " +
                                                       std::to_string(p.stages) + " stages open";
        say("train: checkpoint at " + std::to_string(p.games) + " games (" + duration(p.seconds) +
            " trained" + stages + ")");
    };
    say("train: " + command.path + ": " + std::to_string(state.games) +
        " games played, training to " + std::to_string(limits.target_games) + " on " +
        std::to_string(limits.threads) + " threads");
    const ModeStatus status = run_training(tables, state, command.path, limits, stop_requested,
                                           TrainingEvents{progress, evaluated, saved});
    if (!status) return fail(command.path + ": " + error_line(status.error()));
    return 0;
}

// The network of a network file, or of a run folder's checkpoint (its weights
// in full precision), with its name.
Expected<LoadedNetwork, std::string> read_network(const std::string& path) {
    using Result = Expected<LoadedNetwork, std::string>;
    struct stat info {};
    // Only an existing directory is read as a run. Any other path, including one that stat cannot
    // find, goes to load_network, whose error is then the one reported.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        auto state = load_training_state(path + "/" + std::string(STATE_FILE));
        if (!state) return Result::failure(state.error());
        // The network is moved out of the state, which is dropped on return, so the weights need
        // not be copied. The number of games takes the place of a file's digest, and `evaluate`
        // prints it after the name.
        return LoadedNetwork{std::move(state.value().learner.network()), path,
                             std::to_string(state.value().games) + " games"};
    }
    auto loaded = load_network(path);
    if (!loaded) return Result::failure(error_line(loaded.error()));
    return std::move(loaded.value());
}

// A new run in command.path that goes on from the run in command.from.
int fork(const Command& c, const EngineTables& tables) {
    auto parent = load_training_state(c.from + "/" + std::string(STATE_FILE));
    if (!parent) return fail(parent.error());
    // Works on a copy of the parent's configuration, so the parent can still be compared with the
    // stages below and handed over whole.
    auto config = with_restarts(c, parent.value().config);
    if (!config) return fail(config.error());
    if (c.seed) config.value().seed = *c.seed;
    if (c.checkpoint_games) config.value().checkpoint_games = *c.checkpoint_games;
    // Stages can be given only to a parent that has a single one. Repeating the parent's own
    // stages counts as no change and passes.
    if (c.stages && *c.stages != parent.value().config.shape.stage_ranks) {
        if (parent.value().config.shape.stage_count() != 1) {
            return fail("--stages: the run in " + c.from + " has stages already");
        }
        config.value().shape.stage_ranks = *c.stages;
        // The test in read_command did not see these stages, because for a fork they are not
        // copied into the command's own configuration.
        if (const auto fault = shape_fault(config.value().shape)) {
            return fail("--tuples/--stages: the network is invalid: " + *fault);
        }
    }
    // The folder is made only after the options have been accepted, so a refused fork leaves none
    // behind.
    if (auto status = create_directories(c.path); !status) {
        return fail(c.path + ": " + error_line(status.error()));
    }
    // The parent's state is given up here, so nothing below may read it.
    TrainingState state = fork_training_state(std::move(parent.value()), config.value());
    if (c.games) state.target_games = *c.games;
    return train(c, state, tables, true);
}

int evaluate(const Command& command, const EngineTables& tables) {
    const auto loaded = read_network(command.path);
    if (!loaded) return fail(loaded.error());
    TrainingConfig config = command.config;
    // For this command --games and --seed set the evaluation's own count and seed.
    config.eval_games = command.games.value_or(config.eval_games);
    config.eval_seed = command.seed.value_or(config.eval_seed);
    const unsigned threads = command.threads.value_or(default_threads());
    std::string line;
    if (command.positions) {
        // Used here to load the positions and to check them against p2; the restart options are
        // not open to eval, so that part changes nothing.
        const auto with = with_restarts(command, config);
        if (!with) return fail(with.error());
        config = with.value();
        // --games is the total over all positions and replaces the number with_restarts has just
        // set. Without it that same default is computed again.
        config.eval_position_games =
            command.games.value_or(DEFAULT_GAMES_PER_POSITION * config.eval_positions.size());
        // Only the positions are filled in, which is all that position_rates reads.
        CurvePoint point;
        point.positions = evaluate_positions(tables, loaded.value().network, config, threads);
        line = loaded.value().name + " " + loaded.value().digest + ": " +
               std::to_string(config.eval_position_games) + " games from the positions of " +
               *command.positions + ", " + position_rates(point) + "\n";
    } else {
        const CurvePoint point = evaluate_network(tables, loaded.value().network, config, threads);
        line = loaded.value().name + " " + loaded.value().digest + ": " +
               std::to_string(point.eval_games) + " games, " + rates(point) + "\n";
    }
    if (!write_all(STDOUT_FILENO, line)) return fail("cannot write the result");
    return 0;
}

// Writes boards of each milestone of a run's pool as a positions file, each
// with twice its largest tile as its target: a fixed set of the late
// positions the run's player reaches, for --eval-positions and the program's
// --positions.
int write_positions(const Command& command) {
    const auto state = load_training_state(command.path + "/" + std::string(STATE_FILE));
    if (!state) return fail(state.error());
    const TrainingState& s = state.value();
    // The limit holds for each milestone, not for the file: 3 milestones with enough boards give
    // up to 192 positions.
    const std::uint64_t count = command.games.value_or(64);
    std::string text = "# Boards of the restart pool of " + command.path + " at " +
                       std::to_string(s.games) + " games: where its games first reached each " +
                       "milestone (tessmarin2048-train positions).\n";
    std::uint64_t written = 0;
    // Slot m of the pool belongs to milestone m of the configuration, and the heading written
    // below relies on that shared index.
    for (std::size_t m = 0; m < s.pool.slots().size(); ++m) {
        const std::vector<Board>& boards = s.pool.slots()[m].boards;
        const std::size_t n = std::min<std::size_t>(boards.size(), count);
        for (std::size_t k = 0; k < n; ++k) {
            // Spreads the picks over the whole slot instead of taking its first boards: 4 out of
            // 10 are numbers 0, 2, 5 and 7. As n is at most the number of boards, no board is
            // picked twice, and an empty slot gives n = 0 and skips the loop with its division.
            const Board board = boards[k * boards.size() / n];
            // One rank up is twice the tile, so a board whose largest is 8192 gets 16384. A board
            // already at MAX_RANK keeps that rank as its target.
            const Rank target =
                static_cast<Rank>(std::min<unsigned>(max_rank(board) + 1u, MAX_RANK));
            text += "= " + format_milestone(s.config.restart_milestones[m]) + " " +
                    std::to_string(k + 1) + "\n" +
                    position_line(shortest_float(s.config.p2), target, board) + "\n";
            ++written;
        }
    }
    const std::string_view pieces[] = {text};
    if (auto status = replace_file(command.out, pieces); !status) {
        return fail(command.out + ": " + error_line(status.error()));
    }
    const std::string line = command.out + ": " + std::to_string(written) + " positions\n";
    if (!write_all(STDOUT_FILENO, line)) return fail("cannot write the result");
    return 0;
}

int export_network(const Command& command) {
    auto loaded = read_network(command.path);
    if (!loaded) return fail(loaded.error());
    // Changes the loaded network in memory, before it is encoded; the run or file it came from is
    // not written.
    if (command.drop > 0.0f) {
        drop_small_weights(loaded.value().network, command.drop);
    }
    const std::string bytes = encode_network(loaded.value().network, command.step);
    const std::string_view pieces[] = {bytes};
    if (auto status = replace_file(command.out, pieces); !status) {
        return fail(command.out + ": " + error_line(status.error()));
    }
    const std::string line = command.out + ": " + std::to_string(bytes.size()) + " bytes\n";
    if (!write_all(STDOUT_FILENO, line)) return fail("cannot write the result");
    return 0;
}

}  // namespace

int run_train_tool(std::span<const std::string> args, const EngineTables& tables) {
    const auto command = read_command(args);
    if (!command) {
        // No message means the command line could not be read, which gives the usage text and
        // status 2.
        if (!command.error()) {
            (void)write_all(STDERR_FILENO, TRAIN_USAGE_TEXT);
            return 2;
        }
        return fail(*command.error());
    }
    const Command& c = command.value();
    try {
        // These three come before the look at the state file, because they do not start or
        // continue a run, and the path of eval or export may be a network file.
        if (c.command == "eval") return evaluate(c, tables);
        if (c.command == "export") return export_network(c);
        if (c.command == "positions") return write_positions(c);
        const std::string state_path = c.path + "/" + std::string(STATE_FILE);
        struct stat info {};
        // A stat that fails for whatever reason counts as no run in the folder.
        const bool exists = ::stat(state_path.c_str(), &info) == 0;
        if (c.command == "new" || c.command == "fork") {
            // For a fork this looks at the new folder, since read_command has already swapped the
            // paths.
            if (exists)
                return fail(c.path + " holds a run already (resume it, or pick another folder)");
            if (c.command == "fork") return fork(c, tables);
            // Checked before the folder is created, so a refused option leaves no empty folder.
            const auto config = with_restarts(c, c.config);
            if (!config) return fail(config.error());
            if (auto status = create_directories(c.path); !status) {
                return fail(c.path + ": " + error_line(status.error()));
            }
            TrainingState state = new_training_state(config.value());
            state.target_games = c.games.value_or(10'000'000);
            return train(c, state, tables);
        }
        // Only resume gets this far, and load_training_state reports the error when the folder
        // holds no run.
        auto state = load_training_state(state_path);
        if (!state) return fail(state.error());
        return train(c, state.value(), tables);
    } catch (const std::bad_alloc&) {
        // Reached when loading, building or training a network runs out of memory; the tool then
        // ends with status 1 and a plain message.
        return fail("the system refused the memory of the network");
    }
}

}  // namespace tessmarin
