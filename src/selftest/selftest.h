#pragma once

#include "board/tables.h"
#include "cli/mode_error.h"

namespace tessmarin {

// Checks two merges and one search, then prints the pass line.
ModeStatus run_selftest(const EngineTables& tables);

}  // namespace tessmarin
