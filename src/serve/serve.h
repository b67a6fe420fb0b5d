#pragma once

#include <unistd.h>

#include <span>
#include <string>
#include <vector>

#include "board/tables.h"
#include "serve/protocol.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// The serve mode's command line: the session's options, and every evaluation
// file (--eval FILE) and network file (--net FILE) given; each must be usable,
// and the last one is played (eval_path, net_path).
struct ServeCommandLine : ServeOptions {
    std::vector<std::string> eval_files;
    std::vector<std::string> net_files;
};

// The serve mode's options from the whole command line, by the grammar of
// util/options.h: --use-p2, --threads N with N from 0 to 256, --strong and
// --hash MB (with --strong), a budget in work, --nodes N and --depth D,
// --eval FILE and --net FILE (not both). An unusable value fails, whatever
// comes later: the mode does not start.
Expected<ServeCommandLine, ModeError> parse_serve_args(std::span<const std::string> args);

// The line protocol with a controlling process: requests on `in_fd`, one
// reply line per request on `out_fd`. Ends with QUIT or the end of input.
// Every evaluation and network file is read first: the first that cannot be
// used is the error, before READY.
ModeStatus run_serve(const EngineTables& tables, const ServeCommandLine& command = {},
                     int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);

}  // namespace tessmarin
