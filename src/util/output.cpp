/*
 * Sends text to a file descriptor, either directly through write_all() or gathered in an
 * OutputBuffer that passes it on when full or flushed.
 */
#include "util/output.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tessmarin {

ModeStatus write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // Without this, a write that accepts nothing would repeat forever.
        if (n == 0) return ModeError{PlainError{"WriteZero", "failed to write whole buffer"}};
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

ModeStatus OutputBuffer::write(std::string_view text) {
    // Text that exactly fills the buffer stays in it. Otherwise the older text must go out first
    // to keep the order, and if that fails the new text is not taken.
    if (used_ + text.size() > CAPACITY) {
        if (auto status = flush(); !status) return status;
        if (text.size() >= CAPACITY) return write_all(fd_, text);
    }
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
    return {};
}

ModeStatus OutputBuffer::flush() {
    // On failure the text stays buffered, so a later flush can try it again.
    auto status = write_all(fd_, std::string_view(buffer_.data(), used_));
    if (status) used_ = 0;
    return status;
}

ModeStatus OutputBuffer::write_and_flush(std::string_view text) {
    if (auto status = write(text); !status) return status;
    return flush();
}

}  // namespace tessmarin
