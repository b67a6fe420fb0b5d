#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "util/error.h"

namespace tessmarin {

// An 8 KiB write buffer in front of a file descriptor. Failures come back as
// values; a write interrupted by a signal is retried.
class OutputBuffer {
  public:
    static constexpr std::size_t CAPACITY = 8192;

    explicit OutputBuffer(int fd) : fd_(fd) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Buffers the text, writing out whole buffers as they fill.
    ModeStatus write(std::string_view text);
    // Writes out everything buffered.
    ModeStatus flush();
    ModeStatus write_and_flush(std::string_view text);

    std::size_t pending() const { return used_; }

  private:
    int fd_;
    std::size_t used_ = 0;
    std::array<char, CAPACITY> buffer_{};
};

// Writes all of `data` to `fd`, retrying interrupted and partial writes.
ModeStatus write_all(int fd, std::string_view data);

}  // namespace tessmarin
