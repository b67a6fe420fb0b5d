#include "serve/line_reader.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tessmarin {

Expected<std::optional<std::string_view>, ModeError> LineReader::next_line() {
    using Result = Expected<std::optional<std::string_view>, ModeError>;
    while (true) {
        // 1. A line feed among the bytes not yet scanned ends a line.
        if (scanned_ < buffer_.size()) {
            const void* found =
                std::memchr(buffer_.data() + scanned_, '\n', buffer_.size() - scanned_);
            if (found != nullptr) {
                const auto end =
                    static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
                const std::string_view line(buffer_.data() + line_start_, end - line_start_);
                line_start_ = scanned_ = end + 1;
                return Result(line);
            }
            scanned_ = buffer_.size();
        }
        // 2. At the end of input, what is left is the last line.
        if (at_end_) {
            if (line_start_ == buffer_.size()) return Result(std::nullopt);
            const std::string_view line(buffer_.data() + line_start_, buffer_.size() - line_start_);
            line_start_ = scanned_ = buffer_.size();
            return Result(line);
        }
        // 3. Drop the lines already handed out, then read one more block after
        // the unfinished line.
        if (line_start_ > 0) {
            buffer_.erase(buffer_.begin(),
                          buffer_.begin() + static_cast<std::ptrdiff_t>(line_start_));
            scanned_ -= line_start_;
            line_start_ = 0;
        }
        const std::size_t used = buffer_.size();
        buffer_.resize(used + BLOCK_SIZE);
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data() + used, BLOCK_SIZE);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int code = errno;
            buffer_.resize(used);
            return Result::failure(os_error(code));
        }
        buffer_.resize(used + static_cast<std::size_t>(n));
        if (n == 0) at_end_ = true;
    }
}

}  // namespace tessmarin
