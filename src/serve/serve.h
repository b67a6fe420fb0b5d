#pragma once

#include <unistd.h>

#include "board/tables.h"
#include "serve/protocol.h"
#include "util/error.h"

namespace tessmarin {

// The line protocol with a controlling process: requests on `in_fd`, one
// reply line per request on `out_fd`. Ends with QUIT or the end of input.
ModeStatus run_serve(const EngineTables& tables, ServeOptions options = {},
                     int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);

}  // namespace tessmarin
