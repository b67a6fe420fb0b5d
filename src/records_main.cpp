#include <csignal>
#include <string>
#include <vector>

#include "cli/records_tool.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output must come back as a write error.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    return tessmarin::run_records_tool(args);
}
