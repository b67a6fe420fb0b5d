#pragma once

// The command line of tessmarin2048-train, the program's third executable: it
// learns an n-tuple network by temporal-difference learning from self-play
// (train/), saving checkpoints and a learning curve in a run folder
// (docs/training.md), goes on from another run's checkpoint with other
// settings (fork), plays a network's evaluation games, and writes a run's
// network as a network file of a chosen precision.

#include <span>
#include <string>
#include <string_view>

#include "board/tables.h"

namespace tessmarin {

inline constexpr std::string_view TRAIN_USAGE_TEXT =
    "usage: tessmarin2048-train new DIR [--tuples SET] [--stages R,...] [--p2 P] [--alpha A]\n"
    "           [--coherence] [--init V] [--seed S] [--checkpoint-games N] [--eval-games N]\n"
    "           [--eval-seed S] [LATE OPTION...] [RUN OPTION...]\n"
    "       tessmarin2048-train fork FROM DIR [--stages R,...] [--seed S] [--checkpoint-games N]\n"
    "           [LATE OPTION...] [RUN OPTION...]\n"
    "       tessmarin2048-train resume DIR [RUN OPTION...]\n"
    "       tessmarin2048-train eval NET|DIR [--games N] [--seed S] [--p2 P] [--threads N]\n"
    "           [--positions FILE]\n"
    "       tessmarin2048-train export NET|DIR FILE [--step S] [--drop W]\n"
    "       tessmarin2048-train positions DIR FILE [--count N]\n"
    "LATE OPTION: --restart-at TILES (as 8192,16384,16384+8192), --restart-share F,\n"
    "             --pool-size N, --eval-positions FILE, --eval-position-games N,\n"
    "             --two-ply-from TILE\n"
    "RUN OPTION: --games N (in all), --threads N, --progress-seconds S, --save-minutes M\n"
    "SET: 6x4, 5x4, 4x5, or tuples of cells as 0,1,2,3/4,5,6,7\n";

// Runs the tool on its arguments (element 0 is the program path) with the
// engine tables, and returns the exit status: 0; 1 when it failed (one line
// on standard error says why); 2 for a command line it cannot read (the
// usage on standard error). Progress goes to standard error; a stop signal
// (SIGINT, SIGTERM) ends a run at its next checkpoint.
int run_train_tool(std::span<const std::string> args, const EngineTables& tables);

}  // namespace tessmarin
