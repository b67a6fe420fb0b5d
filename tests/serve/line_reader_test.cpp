/*
 * Writes a temporary file of known lines and reads it back through its descriptor, checking line
 * contents, the end of input and a failed read.
 */
#include "serve/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace tessmarin {
namespace {

// Every line comes back whole, wherever the 8 KiB block boundaries fall.
TEST(LineReader, LinesAcrossBlockBoundaries) {
    std::vector<std::string> lines;
    // The lengths straddle one and two blocks of 8,192 bytes, and the empty lines make line feeds
    // adjacent.
    for (const std::size_t length :
         {0u, 1u, 8190u, 8191u, 8192u, 8193u, 0u, 3u, 20000u, 16383u, 5u}) {
        std::string line(length, 'a');
        // The starting letter depends on the length, so a piece taken from another line or offset
        // shows up as a mismatch.
        for (std::size_t i = 0; i < length; ++i)
            line[i] = static_cast<char>('a' + (i + length) % 26);
        lines.push_back(line);
    }
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    text += "\r last";  // no line feed at the end
    lines.push_back("\r last");

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::fflush(file);
    // The reader uses the descriptor, not the stream, so the text must be flushed and the shared
    // offset rewound first.
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);

    LineReader reader(fileno(file));
    for (const auto& expected : lines) {
        const auto line = reader.next_line();
        ASSERT_TRUE(line && line.value().has_value());
        EXPECT_EQ(*line.value(), expected);
    }
    // End of input is a success holding no line, and asking again repeats it.
    for (int i = 0; i < 2; ++i) {
        const auto end = reader.next_line();
        ASSERT_TRUE(end);
        EXPECT_FALSE(end.value().has_value());
    }
    std::fclose(file);
}

TEST(LineReader, ReadErrorIsASystemFailure) {
    LineReader reader(-1);
    const auto line = reader.next_line();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), ModeError(OsError{EBADF, "Uncategorized", "Bad file descriptor"}));
}

}  // namespace
}  // namespace tessmarin
