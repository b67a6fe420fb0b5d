#include <csignal>

#include "cli/front_end.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output must come back as a write error that
    // the mode reports, not as a signal that kills the process.
    std::signal(SIGPIPE, SIG_IGN);
    return tessmarin::run_program(argc, argv);
}
