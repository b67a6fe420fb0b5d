#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// Splits what a file descriptor delivers into lines. Reads blocks of up to
// 8 KiB into a buffer it owns, which grows as far as a line needs; each byte
// is scanned for the line feed only once, so a very long line costs linear
// time.
class LineReader {
  public:
    static constexpr std::size_t BLOCK_SIZE = 8192;

    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed; nullopt at the end of input. A last
    // line without a line feed is still a line. The view stays valid until the
    // next call. A read error other than an interruption is a system failure.
    Expected<std::optional<std::string_view>, ModeError> next_line();

  private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t line_start_ = 0;  // first byte not yet handed out
    std::size_t scanned_ = 0;     // bytes before this hold no line feed past line_start_
    bool at_end_ = false;
};

}  // namespace tessmarin
