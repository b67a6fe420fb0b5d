#include "serve/serve.h"

#include "serve/line_reader.h"
#include "serve/protocol.h"
#include "util/output.h"
#include "util/utf8.h"

namespace tessmarin {

ModeStatus run_serve(const EngineTables& tables, ServeOptions options, int in_fd, int out_fd) {
    OutputBuffer out(out_fd);
    LineReader input(in_fd);
    SearchWorkspace workspace;

    // 1. READY tells the controlling process that the tables are built.
    if (auto status = out.write_and_flush(identity_line("READY")); !status) return status;
    while (true) {
        // 2. Next line; the end of input ends the mode quietly.
        auto line = input.next_line();
        if (!line) return line.error();
        if (!line.value()) return {};
        // 3. A line that is not UTF-8 gets no reply and ends the mode.
        if (!is_valid_utf8(*line.value())) return invalid_text_input();
        // 4. One whole reply per line, flushed before the next line is read.
        const LineOutcome outcome = handle_line(tables, *line.value(), workspace, options);
        if (auto status = out.write_and_flush(outcome.reply); !status) return status;
        if (outcome.action == LineAction::Quit) return {};
    }
}

}  // namespace tessmarin
