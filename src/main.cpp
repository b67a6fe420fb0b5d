#include <csignal>
#include <string>
#include <vector>

#include "board/tables.h"
#include "cli/front_end.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output must come back as a write error that
    // the mode reports, not as a signal that kills the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The tables come first, on every start, even one that only prints usage.
    const auto tables = tessmarin::build_engine_tables();

    const std::vector<std::string> args(argv, argv + argc);
    return tessmarin::run_front_end(args, *tables);
}
