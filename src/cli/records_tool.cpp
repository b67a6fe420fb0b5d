/*
 * Rebuilds the results of a whole benchmark run from the records of its separately played games.
 * The arguments are split at "--" into the tool's own command and the run's options; the options
 * are resolved into a configuration, and the records are read against it. Errors travel up as
 * ToolError values until `fail` turns them into text on standard error and an exit status. The
 * configuration has to be complete, with its files loaded and its thread count resolved, before a
 * record is read.
 */
#include "cli/records_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "benchmark/merge.h"
#include "benchmark/options.h"
#include "benchmark/record.h"
#include "benchmark/report.h"
#include "board/tile_generator.h"
#include "cli/error_line.h"
#include "search/search.h"
#include "util/numbers.h"
#include "util/output.h"
#include "util/output_file.h"

namespace tessmarin {
namespace {

// What the tool was asked: a command, its own options and files, and the run.
struct ToolCommand {
    std::string command;
    // Lets merge go ahead with games missing, and even with no record files at all.
    bool partial = false;
    std::uint64_t elapsed_us = 0;
    std::optional<std::string> record;
    std::vector<std::string> files;
    std::vector<std::string> run;  // the run's benchmark options, after "--"
};

struct ToolError {
    std::string message;
    // Status 2 makes `fail` print the usage text, and the message is then ignored.
    int status = 1;
};

using Parsed = Expected<ToolCommand, ToolError>;

Parsed read_command(std::span<const std::string> args) {
    const auto usage = [] { return Parsed::failure({"", 2}); };
    if (args.size() < 2) return usage();
    ToolCommand command;
    command.command = args[1];
    std::size_t i = 2;
    for (; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        const bool merge = command.command == "merge";
        // An option that takes a value matches only when another argument follows it. Otherwise it
        // falls to the "--" prefix test below and ends in the usage text.
        if (merge && arg == "--partial") {
            command.partial = true;
        } else if (merge && arg == "--elapsed-us" && i + 1 < args.size()) {
            const auto us = parse_unsigned(args[++i]);
            if (!us) return Parsed::failure({"--elapsed-us needs a number of microseconds"});
            command.elapsed_us = *us;
        } else if (merge && arg == "--record" && i + 1 < args.size()) {
            command.record = args[++i];
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            command.files.push_back(arg);
        }
    }
    if (i == args.size()) return usage();
    command.run.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    command.run.front() = "tessmarin2048";  // in place of "--", as element 0
    const bool files_wanted = command.command != "seeds";
    if (command.command != "seeds" && command.command != "check" && command.command != "merge") {
        return usage();
    }
    // The two sides are equal in both wrong cases: seeds with files (false and false), and check
    // or merge without any (true and true). A partial merge is let through with none.
    if (files_wanted == command.files.empty() && !(command.command == "merge" && command.partial)) {
        return usage();
    }
    return command;
}

// The run's options as its games were played: the program's own reading of
// them, --seed required (a clock seed would name another run).
Expected<BenchmarkConfig, ToolError> run_config(const std::vector<std::string>& run) {
    using Result = Expected<BenchmarkConfig, ToolError>;
    if (std::find(run.begin(), run.end(), "--seed") == run.end()) {
        return Result::failure({"the run's options need its --seed"});
    }
    const auto parsed = parse_benchmark_args(run, 0);
    if (!parsed) return Result::failure({error_line(parsed.error())});
    BenchmarkConfig config = parsed.value();
    // The games name their evaluation file and its digest: so does the run.
    if (auto status = load_evaluation_of(config); !status) {
        return Result::failure({error_line(status.error())});
    }
    // And their network.
    if (auto status = load_network_of(config); !status) {
        return Result::failure({error_line(status.error())});
    }
    // So do they their positions file.
    if (auto status = load_positions_of(config); !status) {
        return Result::failure({error_line(status.error())});
    }
    // The games record the thread count they ran with, resolved as here.
    if (config.threads) config.threads = search_threads(*config.threads);
    return config;
}

Expected<std::string, ToolError> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Expected<std::string, ToolError>::failure(
            {path + ": cannot read it (" + std::strerror(errno) + ")"});
    }
    // An empty file gives an empty string here, not a failure.
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value of the run's last --p2, as given.
std::optional<std::string> p2_text(const std::vector<std::string>& run) {
    std::optional<std::string> text;
    // The bound leaves a value to read after the name, and stepping over that value keeps it from
    // being taken for an option. A later --p2 replaces an earlier one: "--p2 0.9 --p2 0.8" gives
    // "0.8".
    for (std::size_t i = 1; i + 1 < run.size(); ++i) {
        if (run[i] == "--p2") text = run[++i];
    }
    return text;
}

// Messages made by error_line already end in a line feed, so one is added only where it is
// missing.
int fail(const ToolError& error) {
    const std::string text = error.status == 2 ? std::string(RECORDS_USAGE_TEXT)
                                               : "tessmarin2048-records: " + error.message +
                                                     (error.message.ends_with('\n') ? "" : "\n");
    (void)write_all(STDERR_FILENO, text);
    return error.status;
}

int seeds(const BenchmarkConfig& run) {
    std::string text;
    for (std::uint64_t game = 1; game <= run.games; ++game) {
        // Game 1 gets the run's own seed, because replay_seed adds SEED_GAMMA game - 1 times.
        text += std::to_string(game) + "\t" + std::to_string(replay_seed(run.seed, game));
        // With positions, the one-game run's --position.
        if (const auto position = run.position_of_game(game)) {
            text += '\t';
            text += std::to_string(*position);
        }
        text += "\n";
        // With UINT64_MAX games the increment would wrap to 0 and the loop condition would stay
        // true, so the last game has to leave the loop here.
        if (game == UINT64_MAX) break;
    }
    if (!write_all(STDOUT_FILENO, text)) return fail({"cannot write the seeds"});
    return 0;
}

// One line per record: "ok G" for the record of game G of the run, or "bad"
// and what is wrong with it.
int check(const ToolCommand& command, const BenchmarkConfig& run) {
    std::string text;
    for (const std::string& path : command.files) {
        const auto content = read_file(path);
        // A file that cannot be read becomes a "bad" line like a faulty record, so the files after
        // it still get their verdicts. Bad records do not change the exit status.
        const auto game =
            content ? read_game_record(content.value(), run)
                    : Expected<RecordedGame, std::string>::failure(content.error().message);
        text +=
            game ? "ok " + std::to_string(game.value().game) + "\n" : "bad " + game.error() + "\n";
    }
    if (!write_all(STDOUT_FILENO, text)) return fail({"cannot write the verdicts"});
    return 0;
}

// The report and the record file are not started until the games have been read, sorted and
// checked, so a missing or doubled game stops the merge before it has written anything to them.
int merge(const ToolCommand& command, const BenchmarkConfig& run) {
    std::vector<RecordedGame> games;
    for (const std::string& path : command.files) {
        const auto content = read_file(path);
        if (!content) return fail(content.error());
        auto game = read_game_record(content.value(), run);
        if (!game) return fail({path + ": " + game.error()});
        games.push_back(game.value());
    }
    // Game order puts two records of one game side by side and lets a gap show as a mismatch
    // between index and game number.
    std::sort(games.begin(), games.end(),
              [](const RecordedGame& a, const RecordedGame& b) { return a.game < b.game; });
    for (std::size_t i = 0; i < games.size(); ++i) {
        // Duplicates are tested before gaps: games 1, 2, 2 would otherwise be reported as game 3
        // missing. Games 1, 2, 4 do stop at the gap test, at index 2, naming game 3.
        if (i > 0 && games[i].game == games[i - 1].game) {
            return fail({"two records of game " + std::to_string(games[i].game)});
        }
        if (!command.partial && games[i].game != i + 1) {
            return fail({"game " + std::to_string(i + 1) + " has no record"});
        }
    }
    // The loop has shown the games to run 1, 2, 3 and so on, so only the end can be missing: 3
    // records for a run of 5 name game 4.
    if (!command.partial && games.size() != run.games) {
        return fail({"game " + std::to_string(games.size() + 1) + " has no record"});
    }

    BenchmarkConfig merged = run;
    // A partial merge reports on as many games as it has records, not on the number the run asked
    // for.
    merged.games = games.size();
    std::vector<GameStats> stats;
    for (const RecordedGame& game : games) stats.push_back(game.stats);
    std::optional<RecordWriter> record;
    if (command.record) {
        auto file = open_output_file(*command.record);
        if (!file) return fail({error_line(file.error())});
        record.emplace(merged, std::move(file.value()));
    }
    TextReport text(merged, STDOUT_FILENO, std::nullopt);
    // The second entry is null without --record, and the span passed below then has length 1, so
    // the null is not handed on.
    BenchmarkSink* sinks[2] = {&text, record ? &*record : nullptr};
    // Splits microseconds into whole seconds and nanoseconds: 2500000 becomes 2 and 500000000. The
    // remainder times 1000 stays below 1000000000, which fits 32 bits.
    const MonoTime elapsed{command.elapsed_us / 1'000'000,
                           static_cast<std::uint32_t>(command.elapsed_us % 1'000'000 * 1000)};
    if (auto status = tell_merged_run(merged, stats, elapsed, std::span(sinks, record ? 2 : 1));
        !status) {
        return fail({error_line(status.error())});
    }
    // The run's own facts, after the report: its seed, and the options the
    // header does not name as given.
    std::string facts = "\nSeed: " + std::to_string(run.seed) + "\n";
    if (const auto p2 = p2_text(command.run)) facts += "P2: " + *p2 + "\n";
    if (run.threads) facts += "Threads: " + std::to_string(*run.threads) + "\n";
    if (!text.emit_text(facts)) return fail({"cannot write the report"});
    return 0;
}

}  // namespace

int run_records_tool(std::span<const std::string> args) {
    const auto command = read_command(args);
    if (!command) return fail(command.error());
    const auto run = run_config(command.value().run);
    if (!run) return fail(run.error());
    if (command.value().command == "seeds") return seeds(run.value());
    if (command.value().command == "check") return check(command.value(), run.value());
    // No test is needed for merge, since read_command has refused every name but the three
    // commands.
    return merge(command.value(), run.value());
}

}  // namespace tessmarin
