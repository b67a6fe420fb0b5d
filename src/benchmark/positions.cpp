/*
 * Turns the text of a positions file into start positions, and writes a single position back as a
 * line of the same form. load_positions reads the text, hands it to parse_positions, and keeps the
 * file's base name and a digest of that same text beside the result. parse_positions walks the
 * lines and pairs each name line with the one position line after it, leaving the fields to the
 * one-argument position_line. A fault travels up as a string, and the callers put the line and
 * then the option in front of it.
 */
#include "benchmark/positions.h"

#include <cstring>
#include <optional>

#include "board/codec.h"
#include "board/evaluation.h"
#include "util/input_file.h"
#include "util/numbers.h"
#include "util/text.h"

namespace tessmarin {
namespace {

using Parsed = Expected<std::vector<StartPosition>, std::string>;

// The fields of a position line "P|p2|target|tiles", or the fault.
Expected<StartPosition, std::string> position_line(std::string_view line) {
    using Result = Expected<StartPosition, std::string>;
    std::vector<std::string_view> fields;
    // When no bar is left, the count passed to substr runs past the end and is cut to the rest of
    // the line, so the last field needs no case of its own. "P|1|2048|" still gives four fields,
    // the last one empty.
    for (std::size_t start = 0;;) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (fields.size() != 4 || fields[0] != "P") {
        return Result::failure("expected '= NAME' or 'P|p2|target|16 tiles', found '" +
                               std::string(line) + "'");
    }
    StartPosition position;
    const auto p2 = parse_probability(fields[1]);
    if (!p2) {
        return Result::failure("p2 must be a probability from 0 to 1, found '" +
                               std::string(fields[1]) + "'");
    }
    // The fields are views into the caller's text, so the spelling is copied to outlive it.
    position.p2 = std::string(fields[1]);
    position.spawn = SpawnModel::with_p2(*p2);
    // A field that is no number stands in as rank 0, so the one check below refuses it along with
    // the tiles that are too small.
    const auto target = parse_unsigned(fields[2], UINT32_MAX);
    const auto target_rank =
        target ? tile_rank(static_cast<std::uint32_t>(*target)) : Expected<Rank, std::string>(0);
    if (!target_rank || target_rank.value() < 2) {
        return Result::failure("the target must be a tile from 4 to 32768, found '" +
                               std::string(fields[2]) + "'");
    }
    position.target = target_rank.value();
    TileList tiles{};
    std::size_t count = 0;
    // The bound is <= so that an empty field, or the empty piece after a trailing comma, is still
    // looked at. After the last value, start is size + 1 and the loop ends.
    for (std::size_t start = 0; start <= fields[3].size();) {
        std::size_t comma = fields[3].find(',', start);
        if (comma == std::string_view::npos) comma = fields[3].size();
        const auto value = parse_unsigned(fields[3].substr(start, comma - start), UINT32_MAX);
        // The count is tested before the store, so a 17th value is an error and never lands past
        // the end of the array.
        if (!value || count == 16) return Result::failure("the board needs 16 tile values");
        tiles[count++] = static_cast<std::uint32_t>(*value);
        start = comma + 1;
    }
    if (count != 16) return Result::failure("the board needs 16 tile values");
    const auto board = board_from_tiles(tiles);
    if (!board) return Result::failure("the board: " + board.error());
    position.board = board.value();
    return position;
}

}  // namespace

// Stops at the first fault and returns no partial list. Between lines, `name` holds a name still
// waiting for its position.
Parsed parse_positions(std::string_view text, std::string_view file_name) {
    std::vector<StartPosition> positions;
    std::optional<std::string> name;
    // Kept apart from `number` because a name without a position is noticed only at the next name
    // or at the end of the text, yet is reported at its own line.
    std::size_t name_line = 0;
    std::size_t number = 0;
    const auto where = [&](std::size_t line) {
        return std::string(file_name) + ":" + std::to_string(line) + ": ";
    };
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim_white_space(text.substr(start, end - start));
        start = end + 1;
        // Blank lines and comments count too, so the number matches the one an editor shows.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        // The line is already trimmed, so a name line with nothing after the sign is just "=" and
        // gives an empty name. "=NAME" without the space is taken for a position line and refused
        // there.
        if (line.starts_with("= ") || line == "=") {
            if (name)
                return Parsed::failure(where(name_line) + "'= " + *name + "' names no position");
            name = std::string(trim_white_space(line.substr(1)));
            name_line = number;
            continue;
        }
        auto position = position_line(line);
        if (!position) return Parsed::failure(where(number) + position.error());
        if (!name)
            return Parsed::failure(where(number) + "the position has no '= NAME' line before it");
        position.value().name = *name;
        position.value().line = number;
        positions.push_back(std::move(position.value()));
        // A name serves one position only: a second position line under it fails for want of a
        // name.
        name.reset();
    }
    if (name) return Parsed::failure(where(name_line) + "'= " + *name + "' names no position");
    if (positions.empty()) return Parsed::failure(std::string(file_name) + ": holds no position");
    return positions;
}

Expected<LoadedPositions, ModeError> load_positions(const std::string& path) {
    using Result = Expected<LoadedPositions, ModeError>;
    // The error kind comes from the system's error here, while a fault in the contents below is
    // InvalidInput.
    const auto text = read_text_file(path);
    if (!text) {
        return Result::failure(
            PlainError{std::string(error_kind_name(text.error())),
                       "--positions " + path + ": cannot read it: " + std::strerror(text.error())});
    }
    auto positions = parse_positions(text.value(), path);
    if (!positions) {
        return Result::failure(PlainError{"InvalidInput", "--positions " + positions.error()});
    }
    // "games/open.txt" is named "open.txt"; a path without a slash is its own name.
    const std::size_t slash = path.rfind('/');
    return LoadedPositions{std::move(positions.value()),
                           slash == std::string::npos ? path : path.substr(slash + 1),
                           evaluation_digest(text.value())};
}

// The 2s-only case is settled first: both sides must have it or neither. Otherwise the floats are
// compared exactly, so any difference in the stored value makes the rules differ.
bool same_rule(const StartPosition& position, SpawnModel run) {
    if (position.spawn.twos_only() || run.twos_only()) {
        return position.spawn.twos_only() == run.twos_only();
    }
    return position.spawn.p2 == run.p2;
}

// p2 is written as given and not reformatted. No "= NAME" line is produced, and parse_positions
// needs one before this line. A target below rank 2 would give a line that it refuses.
std::string position_line(std::string_view p2, Rank target, Board board) {
    std::string line = "P|" + std::string(p2) + "|" + std::to_string(tile_value(target)) + "|";
    const TileList tiles = board_to_tiles(board);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (i > 0) line += ',';
        line += std::to_string(tiles[i]);
    }
    return line;
}

}  // namespace tessmarin
