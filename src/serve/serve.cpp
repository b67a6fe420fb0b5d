#include "serve/serve.h"

#include <string>

#include "search/search.h"
#include "serve/line_reader.h"
#include "serve/protocol.h"
#include "serve/session.h"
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
                option_error("--threads", THREAD_COUNT_RULE));
        }
        options.threads = *threads;
        ++i;
    }
    return options;
}

ModeStatus run_serve(const EngineTables& tables, ServeOptions options, int in_fd, int out_fd) {
    // The search threads start before anything is read or written, so that a
    // refused thread is an error before READY.
    auto started = ServeSession::start(tables, options);
    if (!started) return started.error();
    ServeSession& session = started.value();
    OutputBuffer out(out_fd);
    LineReader input(in_fd);

    // READY tells the controlling process that the tables are built.
    if (auto status = out.write_and_flush(identity_line("READY")); !status) return status;
    while (true) {
        auto line = input.next_line();
        if (!line) return line.error();
        if (!line.value()) return {};  // the end of input ends the mode quietly
        // A line that is not UTF-8 gets no reply and ends the mode.
        if (!is_valid_utf8(*line.value())) return invalid_text_input();
        // One whole reply per line, flushed before the next line is read.
        const ServeSession::Reply reply = session.reply(*line.value());
        if (auto status = out.write_and_flush(reply.text); !status) return status;
        if (reply.quit) return {};
    }
}

}  // namespace tessmarin
