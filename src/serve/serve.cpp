#include "serve/serve.h"

#include "search/thread_pool.h"
#include "serve/line_reader.h"
#include "serve/protocol.h"
#include "util/output.h"
#include "util/utf8.h"

namespace tessmarin {

Expected<ServeOptions, ModeError> parse_serve_args(std::span<const std::string> args) {
    ServeOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--use-p2") options.use_p2 = true;
        if (args[i] != "--threads") continue;
        const auto threads =
            i + 1 < args.size() ? parse_thread_count(args[i + 1]) : std::optional<unsigned>();
        if (!threads) {
            return Expected<ServeOptions, ModeError>::failure(
                PlainError{"InvalidInput",
                           "--threads needs a number of threads from 0 (one per "
                           "core) to " +
                               std::to_string(MAX_SEARCH_THREADS)});
        }
        options.threads = *threads;
        ++i;
    }
    return options;
}

ModeStatus run_serve(const EngineTables& tables, ServeOptions options, int in_fd, int out_fd) {
    // 1. The search threads start before anything is read or written.
    auto started = SearchWorkspace::with_threads(search_threads(options.threads));
    if (!started) return started.error();
    SearchWorkspace& workspace = started.value();
    OutputBuffer out(out_fd);
    LineReader input(in_fd);

    // 2. READY tells the controlling process that the tables are built.
    if (auto status = out.write_and_flush(identity_line("READY")); !status) return status;
    while (true) {
        // 3. Next line; the end of input ends the mode quietly.
        auto line = input.next_line();
        if (!line) return line.error();
        if (!line.value()) return {};
        // 4. A line that is not UTF-8 gets no reply and ends the mode.
        if (!is_valid_utf8(*line.value())) return invalid_text_input();
        // 5. One whole reply per line, flushed before the next line is read.
        const LineOutcome outcome = handle_line(tables, *line.value(), workspace, options);
        if (auto status = out.write_and_flush(outcome.reply); !status) return status;
        if (outcome.action == LineAction::Quit) return {};
    }
}

}  // namespace tessmarin
