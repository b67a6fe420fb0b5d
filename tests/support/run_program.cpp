/*
 * Starts a built executable as a child process with its standard streams on pipes, either for one
 * run from start to end or for a conversation line by line. Both ways go through spawn, which
 * forks and executes, then pump, which feeds the input and drains both outputs under one deadline,
 * and last reap, which waits with no limit of its own. A descriptor of -1 stands for a stream
 * already closed, and a pid_ of -1 for a child already reaped.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tessmarin::testing {

std::string program_path() { return TESSMARIN_PROGRAM; }
std::string records_program_path() { return TESSMARIN_RECORDS_PROGRAM; }
std::string train_program_path() { return TESSMARIN_TRAIN_PROGRAM; }
std::string test_data_path(const std::string& name) {
    return std::string(TESSMARIN_TEST_DATA) + "/" + name;
}

std::string nets_path(const std::string& name) { return std::string(TESSMARIN_NETS) + "/" + name; }

std::string evals_path(const std::string& name) {
    return std::string(TESSMARIN_EVALS) + "/" + name;
}

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The program started with its standard streams on pipes, or on the files the
// options name; the parent holds the other ends of the pipes.
struct Child {
    pid_t pid = -1;
    int in_fd = -1;
    int out_fd = -1;
    int err_fd = -1;
};

Child spawn(const std::vector<std::string>& args, const ProgramOptions& options) {
    // Ignored for the whole test process, so that writing to a child that has gone fails with
    // EPIPE, which pump and send handle, where the signal would end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    check(pipe(in_pipe) == 0 && pipe(out_pipe) == 0 && pipe(err_pipe) == 0, "pipe");
    // Closed before the program starts, the read end cannot take its first write.
    if (options.close_stdout_early) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    std::vector<std::string> argv_text;
    argv_text.push_back(options.program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // Files are opened before the chdir below, so relative stream paths count from the test's
        // own directory. There is no O_CREAT, so stdout_path must name something that exists.
        // Setup failures end in status 126 and a failed execv in 127, both through _exit, which
        // leaves the parent's copied stdio buffers unflushed.
        const auto redirect = [](const std::optional<std::string>& path, int flags, int pipe_end,
                                 int target) {
            const int fd = path ? open(path->c_str(), flags) : pipe_end;
            if (fd < 0) _exit(126);
            dup2(fd, target);
        };
        redirect(options.stdin_path, O_RDONLY, in_pipe[0], 0);
        redirect(options.stdout_path, O_WRONLY, out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // A kept copy of in_pipe[1] would stop the program from ever seeing the end of its input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0) close(fd);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        for (const auto& [name, value] : options.environment) {
            if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
        }
        if (options.address_space_limit) {
            const rlimit limit{*options.address_space_limit, *options.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        // An ignored signal stays ignored across execv; the default lets a write to a closed
        // stdout end the program by SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held these write ends, its reads would never report the end of the outputs.
    close(out_pipe[1]);
    close(err_pipe[1]);
    return Child{pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadline_after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

// Writes `input` to the child's standard input and then closes it, while
// collecting both outputs, until all three streams are done; past the deadline
// the child is killed. Every stream that is done is closed and set to -1.
void pump(Child& child, std::string_view input, std::string& out, std::string& err,
          Deadline deadline) {
    if (child.in_fd >= 0 && input.empty()) {
        close(child.in_fd);
        child.in_fd = -1;
    }
    // A blocking write of a large input could wait for a child that itself waits for its output to
    // be read; now each write takes only what the pipe has room for.
    if (child.in_fd >= 0) fcntl(child.in_fd, F_SETFL, O_NONBLOCK);
    char buffer[65536];
    while (child.out_fd >= 0 || child.err_fd >= 0 || child.in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (child.in_fd >= 0) fds[n++] = {child.in_fd, POLLOUT, 0};
        if (child.out_fd >= 0) fds[n++] = {child.out_fd, POLLIN, 0};
        if (child.err_fd >= 0) fds[n++] = {child.err_fd, POLLIN, 0};
        // Recomputed each round, so the deadline bounds the whole exchange, not each wait. The
        // cast cuts to whole milliseconds: 0.9 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child.pid, SIGKILL);
            break;
        }
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == child.in_fd) {
                const ssize_t w = write(child.in_fd, input.data(), input.size());
                if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
                // EAGAIN only means the pipe is full. Another error, such as EPIPE from a program
                // that stopped reading, drops the rest of the input without failing the run.
                if ((w < 0 && errno != EAGAIN) || input.empty()) {
                    close(child.in_fd);
                    child.in_fd = -1;
                }
                continue;
            }
            const bool is_out = fds[i].fd == child.out_fd;
            int& fd = is_out ? child.out_fd : child.err_fd;
            const ssize_t r = read(fd, buffer, sizeof buffer);
            if (r <= 0) {
                close(fd);
                fd = -1;
                continue;
            }
            (is_out ? out : err).append(buffer, static_cast<std::size_t>(r));
        }
    }
    for (int* fd : {&child.in_fd, &child.out_fd, &child.err_fd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Waits for the child and records how it ended.
void reap(pid_t pid, ProgramRun& run) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Without WUNTRACED exactly one of these holds, so a run killed at the deadline shows status
    // -1 and signal 9.
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& args, const ProgramOptions& options) {
    Child child = spawn(args, options);
    ProgramRun run;
    pump(child, options.input, run.out, run.err, deadline_after(options.timeout_seconds));
    reap(child.pid, run);
    return run;
}

ProgramSession::ProgramSession(const std::vector<std::string>& args) {
    const Child child = spawn(args, ProgramOptions{});
    pid_ = child.pid;
    in_fd_ = child.in_fd;
    out_fd_ = child.out_fd;
    err_fd_ = child.err_fd;
}

ProgramSession::~ProgramSession() {
    // After finish the pid and descriptors are -1 and nothing is left to do; otherwise the wait
    // after the kill keeps a zombie from remaining.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_fd_, out_fd_, err_fd_})
        if (fd >= 0) close(fd);
}

void ProgramSession::send(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(in_fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        check(n > 0, "write to program");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ProgramSession::read_line(double timeout_seconds) {
    const Deadline deadline = deadline_after(timeout_seconds);
    while (true) {
        // Text already received is searched first. If one read brings "a\nb\nc", this call returns
        // "a\n", the next one "b\n" without polling, and "c" stays for a later call or for finish.
        const std::size_t end = pending_out_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_out_.substr(0, end + 1);
            pending_out_.erase(0, end + 1);
            return line;
        }
        if (out_fd_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{out_fd_, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t r = read(out_fd_, buffer, sizeof buffer);
        if (r <= 0) {
            close(out_fd_);
            out_fd_ = -1;
            continue;
        }
        pending_out_.append(buffer, static_cast<std::size_t>(r));
    }
}

ProgramRun ProgramSession::finish(double timeout_seconds) {
    Child child{pid_, in_fd_, out_fd_, err_fd_};
    // Given up before pump closes them, so the destructor cannot close the same numbers a second
    // time, when they may belong to other files.
    in_fd_ = out_fd_ = err_fd_ = -1;
    ProgramRun run;
    // The empty input makes pump close standard input at once. Output is appended to pending_out_,
    // after whatever read_line left there.
    pump(child, {}, pending_out_, err_, deadline_after(timeout_seconds));
    reap(pid_, run);
    pid_ = -1;
    run.out = std::move(pending_out_);
    run.err = std::move(err_);
    return run;
}

}  // namespace tessmarin::testing
