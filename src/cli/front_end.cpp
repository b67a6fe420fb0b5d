#include "cli/front_end.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "benchmark/runner.h"
#include "cli/error_line.h"
#include "selftest/selftest.h"
#include "serve/serve.h"
#include "util/output.h"
#include "util/utf8.h"

namespace tessmarin {
namespace {

bool has_argument(std::span<const std::string> args, std::string_view word) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == word; });
}

ModeStatus check_arguments_are_text(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!is_valid_utf8(args[i])) {
            return ModeError{
                PlainError{"InvalidData",
                           "command-line argument " + std::to_string(i) + " is not valid UTF-8"}};
        }
    }
    return {};
}

ModeStatus print_usage() { return write_all(STDOUT_FILENO, USAGE_TEXT); }

ModeStatus run_mode(std::span<const std::string> args, const EngineTables& tables) {
    if (auto status = check_arguments_are_text(args); !status) return status;
    switch (choose_mode(args)) {
        case Mode::Selftest:
            return run_selftest(tables);
        case Mode::Serve: {
            const auto options = parse_serve_args(args);
            if (!options) return options.error();
            return run_serve(tables, options.value());
        }
        case Mode::Benchmark:
            return run_benchmark(args, tables);
        case Mode::Usage:
            return print_usage();
    }
    return {};
}

}  // namespace

Mode choose_mode(std::span<const std::string> args) {
    if (has_argument(args, "--selftest")) return Mode::Selftest;
    if (has_argument(args, "--serve")) return Mode::Serve;
    if (has_argument(args, "--benchmark")) return Mode::Benchmark;
    return Mode::Usage;
}

int run_program(int argc, char** argv) {
    const EngineTablesPointer tables = build_engine_tables();
    if (!tables) {
        // The error line of ENOMEM (error_line's shape), formed without
        // allocating: the memory that would take may be what is missing.
        char line[256];
        const int n =
            std::snprintf(line, sizeof line, "Error: Os { code: %d, kind: %s, message: \"%s\" }\n",
                          ENOMEM, error_kind_name(ENOMEM).data(), std::strerror(ENOMEM));
        (void)write_all(STDERR_FILENO, std::string_view(line, static_cast<std::size_t>(n)));
        return 1;
    }
    const std::vector<std::string> args(argv, argv + argc);
    return run_front_end(args, *tables);
}

int run_front_end(std::span<const std::string> args, const EngineTables& tables) {
    ModeStatus status;
    try {
        status = run_mode(args, tables);
    } catch (const std::bad_alloc&) {
        // Memory the system refused outside the search's tables (which turn a
        // refusal into a shorter search) still ends with the error line.
        status = os_error(ENOMEM);
    }
    if (status) return 0;
    // The error line is best effort: a failure to write it changes nothing.
    (void)write_all(STDERR_FILENO, error_line(status.error()));
    return 1;
}

}  // namespace tessmarin
