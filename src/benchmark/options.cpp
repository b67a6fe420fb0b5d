#include "benchmark/options.h"

#include <ctime>

#include "search/search.h"
#include "util/numbers.h"

namespace tessmarin {

std::uint64_t wall_clock_seed() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
}

BenchmarkConfig parse_benchmark_args(std::span<const std::string> args,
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
        if (arg == "--seed") {
            if (value) {
                if (const auto seed = parse_unsigned(*value)) config.seed = *seed;
            }
            i += 2;
        } else if (arg == "--budget") {
            if (value) {
                if (const auto budget = parse_unsigned(*value); budget && *budget > 0) {
                    config.budget_ms = *budget;
                }
            }
            i += 2;
        } else if (arg == "--output") {
            if (value) config.output = *value;
            i += 2;
        } else if (arg == "--record") {
            if (value) config.record = *value;
            i += 2;
        } else if (arg == "--record-moves") {
            config.record_moves = true;
            i += 1;
        } else if (arg == "--p2") {
            if (value) {
                if (const auto p2 = parse_probability(*value)) config.p2 = *p2;
            }
            i += 2;
        } else if (arg == "--threads") {
            if (value) {
                if (const auto threads = parse_thread_count(*value)) config.threads = *threads;
            }
            i += 2;
        } else if (arg == "--nodes") {
            if (value) {
                if (const auto nodes = parse_unsigned(*value); nodes && *nodes > 0) {
                    config.nodes = *nodes;
                }
            }
            i += 2;
        } else if (arg == "--depth") {
            if (value) {
                if (const auto depth = parse_unsigned(*value, MAX_DEPTH);
                    depth && *depth >= FIRST_DEPTH) {
                    config.depth = static_cast<std::uint8_t>(*depth);
                }
            }
            i += 2;
        } else if (arg == "--fast-auto") {
            config.fast_auto = true;
            i += 1;
        } else {
            i += 1;
        }
    }
    return config;
}

BenchmarkConfig parse_benchmark_args(std::span<const std::string> args) {
    return parse_benchmark_args(args, wall_clock_seed());
}

}  // namespace tessmarin
