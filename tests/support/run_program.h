#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessmarin::testing {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that ended the program, if any
};

struct ProgramOptions {
    std::string input;                       // written to standard input, then closed
    std::optional<std::string> stdin_path;   // open this path as standard input instead
    std::optional<std::string> stdout_path;  // send standard output to this path instead of a pipe
    bool close_stdout_early = false;  // close the read end of stdout before the program writes
    std::string working_directory;    // empty: the test's own
    double timeout_seconds = 120.0;   // the program is killed after this long
};

// Runs the built program with `args` (element 0 is added) and collects its
// standard output, standard error and exit status.
ProgramRun run_program(const std::vector<std::string>& args, const ProgramOptions& options = {});

std::string program_path();
std::string test_data_path(const std::string& name);

}  // namespace tessmarin::testing
