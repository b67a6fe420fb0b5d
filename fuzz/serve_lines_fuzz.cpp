// Feeds arbitrary bytes through the serve mode's input path: line splitting,
// the UTF-8 check, trimming and request parsing. Solve requests are parsed but
// not searched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/codec.h"
#include "serve/line_reader.h"
#include "serve/protocol.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Lines as the protocol defines them: split at line feeds, and a last piece
// without one is a line too.
std::vector<std::string_view> reference_lines(std::string_view data) {
    std::vector<std::string_view> lines;
    while (!data.empty()) {
        const auto end = data.find('\n');
        lines.push_back(data.substr(0, end));
        if (end == std::string_view::npos) break;
        data.remove_prefix(end + 1);
    }
    return lines;
}

void check_line(std::string_view line) {
    if (!tessmarin::is_valid_utf8(line)) return;  // the mode stops here with its error
    const std::string_view trimmed = tessmarin::trim_white_space(line);
    require(tessmarin::leading_white_space(trimmed) == 0);
    require(tessmarin::trailing_white_space(trimmed) == 0);
    require(tessmarin::is_valid_utf8(trimmed));
    // The mode's own reading of the line agrees with the pieces below.
    const tessmarin::ServeLine parsed = tessmarin::parse_line(line);
    if (trimmed == "PING" || trimmed == "QUIT") {
        require(parsed.kind ==
                (trimmed == "PING" ? tessmarin::LineKind::Ping : tessmarin::LineKind::Quit));
        return;
    }
    const auto request = tessmarin::parse_request(trimmed);
    require(parsed.kind == (request ? tessmarin::LineKind::Solve : tessmarin::LineKind::Refused));
    if (request) {
        // A parsed board round-trips through the tile codec.
        const auto tiles = tessmarin::board_to_tiles(request.value().board);
        require(tessmarin::board_from_tiles(tiles).value() == request.value().board);
    } else {
        const std::string reply = tessmarin::format_error_reply(request.error());
        require(reply.size() >= 3 && reply.compare(0, 2, "E|") == 0 && reply.back() == '\n');
        require(reply.find('|', 2) == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int fd = memfd_create("serve-input", 0);
    require(fd >= 0);
    require(write(fd, data, size) == static_cast<ssize_t>(size));
    require(lseek(fd, 0, SEEK_SET) == 0);

    const auto expected = reference_lines(input);
    tessmarin::LineReader reader(fd);
    std::size_t count = 0;
    for (;;) {
        auto line = reader.next_line();
        require(line.ok());
        if (!line.value()) break;
        require(count < expected.size() && *line.value() == expected[count]);
        check_line(*line.value());
        ++count;
    }
    require(count == expected.size());
    close(fd);
    return 0;
}
