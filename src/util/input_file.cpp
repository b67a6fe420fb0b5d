/*
 * Reads a whole file into memory with plain POSIX calls, 8 KiB at a time, and hands back either
 * its bytes or an errno value.
 */
#include "util/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessmarin {

Expected<std::string, int> read_text_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Expected<std::string, int>::failure(errno);
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            close(fd);
            return Expected<std::string, int>::failure(error);
        }
        // Zero bytes means end of file, so an empty file gives an empty string, not an error.
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace tessmarin
