#include "util/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace tessmarin {
namespace {

ModeStatus close_fd(int fd) {
    // Linux releases the descriptor even when close is interrupted.
    if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
    return {};
}

}  // namespace

OutputFile::OutputFile(int fd) : fd_(fd), buffer_(std::make_unique<OutputBuffer>(fd)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    // The run ended early: one last try for text a failed write left behind.
    if (buffer_->pending() > 0) (void)buffer_->flush();
    (void)close_fd(fd_);
}

ModeStatus OutputFile::close() {
    if (fd_ < 0) return {};
    const ModeStatus flushed = buffer_->flush();
    const ModeStatus closed = close_fd(std::exchange(fd_, -1));
    return flushed ? closed : flushed;
}

ModeStatus create_directories(const std::string& dir) {
    // Every prefix that ends before a "/", then the whole path, from the root down.
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = dir.find('/', end + 1);
        const std::string prefix = dir.substr(0, end);
        if (prefix.find_first_not_of('/') == std::string::npos) continue;  // the root
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
        // An existing non-directory shows up as ENOTDIR one step further.
    }
    return {};
}

Expected<OutputFile, ModeError> open_output_file(const std::string& path) {
    // 1. Parent directories: everything before the last "/", if anything.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto status = create_directories(path.substr(0, slash)); !status) {
            return Expected<OutputFile, ModeError>::failure(status.error());
        }
    }
    // 2. Created if missing, truncated if present; mode 0666 less the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Expected<OutputFile, ModeError>::failure(os_error(errno));
    return OutputFile(fd);
}

ModeStatus replace_file(const std::string& path, std::span<const std::string_view> pieces) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    for (const std::string_view piece : pieces) {
        if (auto status = write_all(fd, piece); !status) {
            (void)close_fd(fd);
            return status;
        }
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        (void)close_fd(fd);
        return os_error(error);
    }
    if (auto status = close_fd(fd); !status) return status;
    if (::rename(temporary.c_str(), path.c_str()) != 0) return os_error(errno);
    return {};
}

}  // namespace tessmarin
