/*
 * Builds a benchmark run's configuration in two stages. Parsing turns the arguments into values
 * and lists of file names, starting from defaults that the options then overwrite. The load
 * functions afterwards read the named evaluation, network and positions files into the same
 * configuration. They depend on parsed fields such as the spawn rule and the strong flag, so they
 * must run after parsing, and each returns its first error.
 */
#include "benchmark/options.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "search/search.h"
#include "util/numbers.h"
#include "util/options.h"

namespace tessmarin {
namespace {

using Parsed = Expected<BenchmarkConfig, ModeError>;
using Rows = OptionRows<BenchmarkConfig>;

std::optional<std::uint64_t> read_unsigned(std::string_view text) { return parse_unsigned(text); }

// Zero counts as unusable: --budget 0 is ignored and leaves the budget as it was, while --position
// 0 is refused.
std::optional<std::uint64_t> read_positive(std::string_view text) {
    const auto number = parse_unsigned(text);
    return number && *number > 0 ? number : std::nullopt;
}

// Copies the text, so the configuration does not depend on the arguments staying alive.
std::optional<std::string> read_text(std::string_view text) { return std::string(text); }

// The benchmark's options. The original ones (--seed, --budget, --fast-auto,
// --output) ignore an unusable value, as they always have; every later one
// refuses it, so that a run never measures something else than it was asked
// to. The order is that of the checks of options that need another.
constexpr OptionRow<BenchmarkConfig> BENCHMARK_OPTIONS[] = {
    Rows::value<&BenchmarkConfig::seed, read_unsigned>("--seed", "a seed", BadValue::Ignore),
    Rows::value<&BenchmarkConfig::budget_ms, read_positive>("--budget", "a budget in ms",
                                                            BadValue::Ignore),
    Rows::flag<&BenchmarkConfig::fast_auto>("--fast-auto"),
    Rows::value<&BenchmarkConfig::output, read_text>("--output", FILE_NAME_RULE, BadValue::Ignore),
    Rows::value<&BenchmarkConfig::record, read_text>("--record", FILE_NAME_RULE),
    Rows::needing(Rows::flag<&BenchmarkConfig::record_moves>("--record-moves"), "--record",
                  "--record FILE"),
    Rows::value<&BenchmarkConfig::p2, parse_probability>("--p2",
                                                         "a probability of a new 2 from 0 to 1"),
    Rows::value<&BenchmarkConfig::threads, parse_thread_count>("--threads", THREAD_COUNT_RULE),
    Rows::value<&BenchmarkConfig::nodes, parse_node_budget>("--nodes", NODE_BUDGET_RULE),
    Rows::value<&BenchmarkConfig::depth, parse_depth_budget>("--depth", DEPTH_BUDGET_RULE),
    Rows::flag<&BenchmarkConfig::strong>("--strong"),
    Rows::needing(Rows::value<&BenchmarkConfig::hash_mib, parse_hash_mib>("--hash", HASH_RULE),
                  "--strong", "--strong"),
    Rows::file<&BenchmarkConfig::eval_files>("--eval"),
    Rows::file<&BenchmarkConfig::net_files>("--net"),
    Rows::file<&BenchmarkConfig::positions_files>("--positions"),
    Rows::needing(Rows::value<&BenchmarkConfig::position, read_positive>(
                      "--position", "a position number from 1"),
                  "--positions", "--positions FILE"),
};

}  // namespace

std::uint64_t wall_clock_seed() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A clock set before 1970 gives negative seconds, which the cast would turn into a huge
    // number; it gives 0 instead.
    return now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
}

Expected<BenchmarkConfig, ModeError> parse_benchmark_args(std::span<const std::string> args,
                                                          std::uint64_t default_seed) {
    BenchmarkConfig config;
    // Set before the options are read, so that --seed replaces it and an ignored bad value leaves
    // it in place.
    config.seed = default_seed;

    // 1. The count follows the first "--benchmark", wherever it stands.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--benchmark") continue;
        if (i + 1 < args.size()) {
            // The count may be left out: in "--benchmark --seed 5" the next argument is no number
            // and games keeps its default. With "--benchmark 5 --benchmark 9" the first one
            // decides and the run has 5 games.
            if (const auto games = parse_unsigned(args[i + 1])) config.games = *games;
        }
        break;
    }

    // 2. The options, by the table's grammar (util/options.h).
    if (auto status = read_options<BenchmarkConfig>(args, BENCHMARK_OPTIONS, config); !status) {
        return Parsed::failure(status.error());
    }
    // Tested on the finished lists, so the order of --net and --eval on the command line makes no
    // difference.
    if (!config.net_files.empty() && !config.eval_files.empty()) {
        return Parsed::failure(ModeError{PlainError{"InvalidInput", std::string(NET_OR_EVAL)}});
    }
    return config;
}

ModeStatus load_evaluation_of(BenchmarkConfig& config) {
    // Every file given must be usable; the last one is played.
    for (const std::string& path : config.eval_files) {
        auto loaded = load_evaluation(path);
        if (!loaded) return loaded.error();
        // Later files overwrite earlier ones, but an unusable earlier file has already ended the
        // function with its error.
        config.evaluation = loaded.value();
    }
    // A network scores the positions instead of the strong search's own.
    if (config.evaluation || !config.net_files.empty() ||
        !(config.strong && config.spawn().twos_only())) {
        return {};
    }
    // Reached only for a strong search in a game of 2s alone, with neither --eval nor --net given.
    // A strong run whose rule also spawns 4s returns above with no evaluation set.
    auto loaded = strong_twos_evaluation();
    if (!loaded) return loaded.error();
    config.evaluation = loaded.value();
    return {};
}

ModeStatus load_network_of(BenchmarkConfig& config) {
    for (const std::string& path : config.net_files) {
        auto loaded = load_network(path);
        if (!loaded) return loaded.error();
        // Held through a shared pointer to const, so copies of the configuration, such as those
        // one_game_config makes, share one network instead of duplicating it.
        config.network = std::make_shared<const LoadedNetwork>(std::move(loaded.value()));
    }
    return {};
}

ModeStatus load_positions_of(BenchmarkConfig& config) {
    for (const std::string& path : config.positions_files) {
        auto loaded = load_positions(path);
        if (!loaded) return loaded.error();
        config.positions = std::move(loaded.value());
    }
    // No positions means nothing to check. Past this point the file list has a last entry, and it
    // is the one whose positions were kept.
    if (!config.positions) return {};
    const SpawnModel rule = config.spawn();
    const std::string& path = config.positions_files.back();
    // One position under another rule is enough to refuse the run, since a single spawn rule
    // applies to all its games. A position with p2 0.9 in a run of 2s only is reported with the
    // run's p2 as 1 and the hint to pass --p2 0.9.
    for (const StartPosition& position : config.positions->positions) {
        if (same_rule(position, rule)) continue;
        const std::string run_p2 = rule.twos_only() ? "1" : shortest_float(rule.p2);
        return ModeError{PlainError{
            "InvalidInput", "--positions " + path + ":" + std::to_string(position.line) +
                                ": the position's p2 is " + position.p2 + ", the run's is " +
                                run_p2 + " (--p2 " + position.p2 + " plays it)"}};
    }
    const std::size_t count = config.positions->positions.size();
    // The upper bound is known only once the file is loaded; zero was already refused in parsing.
    // In a file of 12 positions, 12 passes and 13 is an error.
    if (config.position && *config.position > count) {
        return option_error("--position", "a position number from 1 to " + std::to_string(count) +
                                              " (" + config.positions->name + " holds " +
                                              std::to_string(count) + ")");
    }
    return {};
}

// The clock is read only in this overload; the other one takes the default seed from its caller,
// so its result for the same arguments does not change with time.
Expected<BenchmarkConfig, ModeError> parse_benchmark_args(std::span<const std::string> args) {
    return parse_benchmark_args(args, wall_clock_seed());
}

}  // namespace tessmarin
