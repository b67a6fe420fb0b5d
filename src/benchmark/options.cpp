#include "benchmark/options.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "search/search.h"
#include "util/numbers.h"

namespace tessmarin {
namespace {

using Parsed = Expected<BenchmarkConfig, ModeError>;

// Sets `field` to what `read` makes of an option's value; a missing or
// unusable value leaves it as it was (the rule of the original options).
template <typename Field, typename Read>
void take(const std::string* value, Field& field, Read read) {
    if (!value) return;
    if (const auto parsed = read(*value)) field = *parsed;
}

// Sets `field` to what `read` makes of option `name`'s value, or fails with
// "NAME needs WHAT" when the value is missing or unusable.
template <typename Field, typename Read>
Status<ModeError> require(const std::string* value, Field& field, std::string_view name,
                          std::string_view what, Read read) {
    if (value) {
        if (const auto parsed = read(*value)) {
            field = *parsed;
            return {};
        }
    }
    return ModeError{option_error(name, what)};
}

std::optional<std::uint64_t> read_unsigned(std::string_view text) { return parse_unsigned(text); }

std::optional<std::uint64_t> read_positive(std::string_view text) {
    const auto number = parse_unsigned(text);
    return number && *number > 0 ? number : std::nullopt;
}

std::optional<std::string> read_text(std::string_view text) { return std::string(text); }

}  // namespace

std::uint64_t wall_clock_seed() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
}

Expected<BenchmarkConfig, ModeError> parse_benchmark_args(std::span<const std::string> args,
                                                          std::uint64_t default_seed) {
    BenchmarkConfig config;
    config.seed = default_seed;

    // 1. The count follows the first "--benchmark", wherever it stands.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--benchmark") continue;
        if (i + 1 < args.size()) {
            if (const auto games = parse_unsigned(args[i + 1])) config.games = *games;
        }
        break;
    }

    // 2. Options: a value taken by an option is never read as an option, and
    // a later option overrides an earlier one.
    std::size_t i = 1;
    while (i < args.size()) {
        const std::string& arg = args[i];
        const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
        bool takes_value = true;
        Status<ModeError> status;
        if (arg == "--seed") {
            take(value, config.seed, read_unsigned);
        } else if (arg == "--budget") {
            take(value, config.budget_ms, read_positive);
        } else if (arg == "--output") {
            take(value, config.output, read_text);
        } else if (arg == "--record") {
            status = require(value, config.record, arg, "a file name", read_text);
        } else if (arg == "--p2") {
            status = require(value, config.p2, arg, "a probability of a new 2 from 0 to 1",
                             parse_probability);
        } else if (arg == "--threads") {
            status = require(value, config.threads, arg, THREAD_COUNT_RULE, parse_thread_count);
        } else if (arg == "--nodes") {
            status = require(value, config.nodes, arg, NODE_BUDGET_RULE, parse_node_budget);
        } else if (arg == "--depth") {
            status = require(value, config.depth, arg, DEPTH_BUDGET_RULE, parse_depth_budget);
        } else if (arg == "--eval") {
            status = require(value, config.eval_path, arg, "a file name", read_text);
        } else if (arg == "--hash") {
            status = require(value, config.hash_mib, arg, HASH_RULE, parse_hash_mib);
        } else {
            takes_value = false;
            if (arg == "--fast-auto") config.fast_auto = true;
            if (arg == "--record-moves") config.record_moves = true;
            if (arg == "--strong") config.strong = true;
        }
        if (!status) return Parsed::failure(status.error());
        i += takes_value ? 2 : 1;
    }
    if (config.record_moves && !config.record) {
        return Parsed::failure(option_error("--record-moves", "--record FILE"));
    }
    if (config.hash_mib && !config.strong)
        return Parsed::failure(option_error("--hash", "--strong"));
    return config;
}

ModeStatus load_evaluation_of(BenchmarkConfig& config) {
    if (!config.eval_path && !(config.strong && config.spawn().twos_only())) return {};
    auto loaded = config.eval_path ? load_evaluation(*config.eval_path) : strong_twos_evaluation();
    if (!loaded) return loaded.error();
    config.evaluation = loaded.value();
    return {};
}

Expected<BenchmarkConfig, ModeError> parse_benchmark_args(std::span<const std::string> args) {
    return parse_benchmark_args(args, wall_clock_seed());
}

}  // namespace tessmarin
