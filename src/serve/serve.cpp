#include "serve/serve.h"

#include <string>
#include <utility>

#include "search/search.h"
#include "serve/line_reader.h"
#include "serve/protocol.h"
#include "serve/session.h"
#include "util/output.h"
#include "util/utf8.h"

namespace tessmarin {

Expected<ServeOptions, ModeError> parse_serve_args(std::span<const std::string> args) {
    using Parsed = Expected<ServeOptions, ModeError>;
    ServeOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
        if (args[i] == "--use-p2") options.use_p2 = true;
        if (args[i] == "--strong") options.strong = true;
        if (args[i] == "--threads") {
            const auto threads = value ? parse_thread_count(*value) : std::nullopt;
            if (!threads) return Parsed::failure(option_error("--threads", THREAD_COUNT_RULE));
            options.threads = *threads;
            ++i;
        } else if (args[i] == "--hash") {
            const auto mib = value ? parse_hash_mib(*value) : std::nullopt;
            if (!mib) return Parsed::failure(option_error("--hash", HASH_RULE));
            options.hash_mib = *mib;
            ++i;
        } else if (args[i] == "--eval") {
            if (!value) return Parsed::failure(option_error("--eval", "a file name"));
            options.eval_path = *value;
            ++i;
        } else if (args[i] == "--nodes") {
            const auto nodes = value ? parse_node_budget(*value) : std::nullopt;
            if (!nodes) return Parsed::failure(option_error("--nodes", NODE_BUDGET_RULE));
            options.nodes = *nodes;
            ++i;
        } else if (args[i] == "--depth") {
            const auto depth = value ? parse_depth_budget(*value) : std::nullopt;
            if (!depth) return Parsed::failure(option_error("--depth", DEPTH_BUDGET_RULE));
            options.depth = *depth;
            ++i;
        }
    }
    if (options.hash_mib && !options.strong) {
        return Parsed::failure(option_error("--hash", "--strong"));
    }
    return options;
}

ModeStatus run_serve(const EngineTables& tables, ServeOptions options, int in_fd, int out_fd) {
    // The session reads its evaluation and starts its search threads before
    // anything is read or written, so that a file it cannot read or a refused
    // thread is an error before READY.
    auto started = ServeSession::start(tables, std::move(options));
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
