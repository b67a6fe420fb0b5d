#pragma once

#include <unistd.h>

#include <span>
#include <string>

#include "board/tables.h"
#include "serve/protocol.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// The serve mode's options from the whole command line: --use-p2,
// --threads N with N from 0 to 256, --strong and --hash MB (with --strong),
// a budget in work, --nodes N and --depth D, and --eval FILE.
// An unusable value fails, whatever comes later: the mode does not start.
Expected<ServeOptions, ModeError> parse_serve_args(std::span<const std::string> args);

// The line protocol with a controlling process: requests on `in_fd`, one
// reply line per request on `out_fd`. Ends with QUIT or the end of input.
ModeStatus run_serve(const EngineTables& tables, ServeOptions options = {},
                     int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);

}  // namespace tessmarin
