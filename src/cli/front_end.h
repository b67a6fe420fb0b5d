#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "board/tables.h"

namespace tessmarin {

inline constexpr std::string_view USAGE_TEXT =
    "Tessmarin2048 Vask Solver - Phase 1\n"
    "  --serve\n"
    "  --selftest\n"
    "  --benchmark N [--seed N] [--budget MS] [--fast-auto] [--output FILE]\n";

enum class Mode { Selftest, Serve, Benchmark, Usage };

// "--selftest" wins over "--serve", and "--serve" over "--benchmark", wherever
// each stands; only exact, case-sensitive matches count. Element 0 counts too.
Mode choose_mode(std::span<const std::string> args);

// The whole run after the tables are built: refuses arguments that are not
// UTF-8, runs the chosen mode, writes the error line of a failed mode and
// returns the exit status.
int run_front_end(std::span<const std::string> args, const EngineTables& tables);

// The whole program: builds the tables first, on every start (even one that
// only prints the usage), then reads the command line and runs the front end.
// Memory the system refuses for the tables ends it with the error line of
// ENOMEM and status 1.
int run_program(int argc, char** argv);

}  // namespace tessmarin
