#pragma once

// The command line of tessmarin2048-records, the program's second
// executable: it reads the records of games played as one-game runs (by
// tools/bench-farm, on any machine) and writes what the program writes for
// the whole run, so that no other tool keeps a copy of the program's formats.
//
//   tessmarin2048-records seeds -- RUN
//   tessmarin2048-records check RECORD... -- RUN
//   tessmarin2048-records merge [--partial] [--elapsed-us US] [--record FILE] RECORD... -- RUN
//
// RUN is the benchmark's command line of the whole run (--benchmark N --seed S
// and the other options its games were played with). `seeds` writes a line per
// game: its number and the --seed of its one-game run, and for a run with
// --positions the --position of that run too, tab-separated.

#include <span>
#include <string>
#include <string_view>

namespace tessmarin {

inline constexpr std::string_view RECORDS_USAGE_TEXT =
    "usage: tessmarin2048-records seeds -- RUN\n"
    "       tessmarin2048-records check RECORD... -- RUN\n"
    "       tessmarin2048-records merge [--partial] [--elapsed-us US] [--record FILE] RECORD... "
    "-- RUN\n"
    "RUN: the run's benchmark options, --benchmark N --seed S [OPTION...]\n";

// Runs the tool on its arguments (element 0 is the program path) and returns
// the exit status: 0, 1 when it failed (one line on standard error says why),
// 2 for a command line it cannot read (the usage on standard error).
int run_records_tool(std::span<const std::string> args);

}  // namespace tessmarin
