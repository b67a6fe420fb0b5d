#include "serve/serve.h"

#include <string>
#include <utility>

#include "network/network_file.h"
#include "search/search.h"
#include "serve/line_reader.h"
#include "serve/protocol.h"
#include "serve/session.h"
#include "util/options.h"
#include "util/output.h"
#include "util/utf8.h"

namespace tessmarin {

namespace {

using Rows = OptionRows<ServeCommandLine>;

// The serve mode's options: every one refuses an unusable value. The order is
// that of the checks of options that need another.
constexpr OptionRow<ServeCommandLine> SERVE_OPTIONS[] = {
    Rows::flag<&ServeOptions::use_p2>("--use-p2"),
    Rows::flag<&ServeOptions::strong>("--strong"),
    Rows::value<&ServeOptions::threads, parse_thread_count>("--threads", THREAD_COUNT_RULE),
    Rows::needing(Rows::value<&ServeOptions::hash_mib, parse_hash_mib>("--hash", HASH_RULE),
                  "--strong", "--strong"),
    Rows::file<&ServeCommandLine::eval_files>("--eval"),
    Rows::file<&ServeCommandLine::net_files>("--net"),
    Rows::value<&ServeOptions::nodes, parse_node_budget>("--nodes", NODE_BUDGET_RULE),
    Rows::value<&ServeOptions::depth, parse_depth_budget>("--depth", DEPTH_BUDGET_RULE),
};

}  // namespace

Expected<ServeCommandLine, ModeError> parse_serve_args(std::span<const std::string> args) {
    ServeCommandLine command;
    if (auto status = read_options<ServeCommandLine>(args, SERVE_OPTIONS, command); !status) {
        return Expected<ServeCommandLine, ModeError>::failure(status.error());
    }
    if (!command.net_files.empty() && !command.eval_files.empty()) {
        return Expected<ServeCommandLine, ModeError>::failure(
            ModeError{PlainError{"InvalidInput", std::string(NET_OR_EVAL)}});
    }
    if (!command.eval_files.empty()) command.eval_path = command.eval_files.back();
    if (!command.net_files.empty()) command.net_path = command.net_files.back();
    return command;
}

ModeStatus run_serve(const EngineTables& tables, const ServeCommandLine& command, int in_fd,
                     int out_fd) {
    // The session reads its evaluation and starts its search threads before
    // anything is read or written, so that a file it cannot read or a refused
    // thread is an error before READY. Every evaluation and network file
    // given must be usable: those before the last, which the session plays,
    // are read here.
    for (std::size_t i = 0; i + 1 < command.eval_files.size(); ++i) {
        if (auto loaded = load_evaluation(command.eval_files[i]); !loaded) return loaded.error();
    }
    for (std::size_t i = 0; i + 1 < command.net_files.size(); ++i) {
        if (auto loaded = load_network(command.net_files[i]); !loaded) return loaded.error();
    }
    auto started = ServeSession::start(tables, command);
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
