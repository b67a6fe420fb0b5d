#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessmarin::testing {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that ended the program, if any
};

std::string program_path();
// The program's second executable, tessmarin2048-records.
std::string records_program_path();
// Its third, tessmarin2048-train.
std::string train_program_path();

struct ProgramOptions {
    std::string input;                       // written to standard input, then closed
    std::optional<std::string> stdin_path;   // open this path as standard input instead
    std::optional<std::string> stdout_path;  // send standard output to this path instead of a pipe
    bool close_stdout_early = false;  // close the read end of stdout before the program starts
    std::string working_directory;    // empty: the test's own
    // Variables set in the program's environment, on top of the test's own.
    std::vector<std::pair<std::string, std::string>> environment;
    // A limit on the program's address space (RLIMIT_AS), in bytes.
    std::optional<std::uint64_t> address_space_limit;
    double timeout_seconds = 120.0;        // the program is killed after this long
    std::string program = program_path();  // the built program; or its second one
};

// Runs the built program with `args` (element 0 is added) and collects its
// standard output, standard error and exit status.
ProgramRun run_program(const std::vector<std::string>& args, const ProgramOptions& options = {});

// The built program running with pipes on all three standard streams, for a
// conversation: write a request, wait for exactly one reply line, repeat.
class ProgramSession {
  public:
    explicit ProgramSession(const std::vector<std::string>& args);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Writes all of `text` to the program's standard input.
    void send(std::string_view text);
    // The next line of standard output, line feed included; nullopt when none
    // is complete within the timeout or the output ends first.
    std::optional<std::string> read_line(double timeout_seconds);
    // Closes standard input, collects the rest of both outputs and waits for
    // the exit (the program is killed after the timeout). `out` holds only
    // what read_line has not returned.
    ProgramRun finish(double timeout_seconds = 30.0);

  private:
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string pending_out_;
    std::string err_;
};

std::string test_data_path(const std::string& name);
// The path of a file in evals/, the evaluations that ship with the program.
std::string evals_path(const std::string& name);
// The path of a file in nets/, the networks that ship with the program.
std::string nets_path(const std::string& name);

}  // namespace tessmarin::testing
