#pragma once

#include <span>
#include <string>

#include "board/tables.h"
#include "cli/mode_error.h"

namespace tessmarin {

// Plays seeded games and reports how far they got. `args` is the whole
// command line, program path included.
ModeStatus run_benchmark(std::span<const std::string> args, const EngineTables& tables);

}  // namespace tessmarin
