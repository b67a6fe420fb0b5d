#include "serve/protocol.h"

#include <limits>

#include "board/codec.h"
#include "util/numbers.h"
#include "util/text.h"

namespace tessmarin {
namespace {

// The text up to the next bar, and whether a bar followed it.
struct Field {
    std::string_view text;
    std::optional<std::string_view> rest;  // after the bar; absent without one
};

Field next_field(std::string_view line) {
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) return {line, std::nullopt};
    return {line.substr(0, bar), line.substr(bar + 1)};
}

Expected<ServeRequest, std::string> refuse(std::string message) {
    return Expected<ServeRequest, std::string>::failure(std::move(message));
}

}  // namespace

std::optional<std::uint64_t> parse_budget(std::string_view text) { return parse_unsigned(text); }

std::optional<std::uint32_t> parse_tile_value(std::string_view text) {
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

Expected<ServeRequest, std::string> parse_request(std::string_view line, ServeOptions options) {
    const Field kind = next_field(line);
    if (kind.text != "S") return refuse("protocol");
    // The checks run in the order of the fields; the first that fails is the
    // reply. p2 is checked, then dropped unless the options use it.
    if (!kind.rest) return refuse("missing p2");
    const Field p2 = next_field(*kind.rest);
    if (!is_float_literal(p2.text)) return refuse("bad p2");
    SpawnModel spawn;
    if (options.use_p2) {
        const auto probability = parse_probability(p2.text);
        if (!probability) return refuse("p2 out of range");
        spawn = SpawnModel::with_p2(*probability);
    }
    if (!p2.rest) return refuse("missing budget");
    const Field budget = next_field(*p2.rest);
    const auto budget_ms = parse_budget(budget.text);
    if (!budget_ms) return refuse("bad budget");
    // Fields after the fourth are never looked at.
    if (!budget.rest) return refuse("missing board");
    const std::string_view board_field = next_field(*budget.rest).text;

    // Every comma-separated piece must be a tile value, and a bad piece is
    // reported even when the count is wrong too.
    TileList tiles{};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = board_field.find(',', pos);
        const std::string_view piece = board_field.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        const auto value = parse_tile_value(trim_white_space(piece));
        if (!value) return refuse("bad board value");
        if (count < tiles.size()) tiles[count] = *value;
        ++count;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    if (count != tiles.size()) return refuse("board phải có đúng 16 ô");
    const auto board = board_from_tiles(tiles);
    if (!board) return refuse(board.error());
    // A budget of 0 asks the search to choose one.
    const auto chosen_budget = *budget_ms == 0 ? std::nullopt : budget_ms;
    return ServeRequest{chosen_budget, board.value(), spawn};
}

std::string format_scores(const std::array<std::optional<float>, 4>& scores) {
    std::string out;
    for (const Direction dir : DIRECTIONS) {
        if (!out.empty()) out += ',';
        out += direction_name(dir);
        out += ':';
        const auto& score = scores[index_of(dir)];
        if (!score) {
            out += 'X';
            continue;
        }
        // A float converts to double exactly, so the digits are those of the float.
        out += format_fixed(static_cast<double>(*score), 6);
    }
    return out;
}

std::string format_result_reply(const MoveReply& reply) {
    std::string line = "R|";
    line += direction_name_or_none(reply.move);
    line += '|';
    line += std::to_string(reply.depth);
    line += '|';
    line += std::to_string(reply.nodes);
    line += '|';
    line += std::to_string(reply.tt_hits);
    line += '|';
    line += u128_to_string(reply.elapsed_us);
    line += '|';
    line += format_scores(reply.scores);
    line += '\n';
    return line;
}

std::string identity_line(std::string_view keyword) {
    return std::string(keyword) + '|' + std::string(PROTOCOL_ID) + '\n';
}

std::string sanitize_message(std::string_view message) {
    std::string out(message);
    for (char& c : out) {
        if (c == '|') c = '/';
    }
    return out;
}

std::string format_error_reply(std::string_view message) {
    return "E|" + sanitize_message(message) + "\n";
}

ServeLine parse_line(std::string_view line, ServeOptions options) {
    const std::string_view request = trim_white_space(line);
    if (request == "QUIT") return {LineKind::Quit, {}, {}};
    if (request == "PING") return {LineKind::Ping, {}, {}};
    if (options.strong && request == "NEW") return {LineKind::New, {}, {}};
    auto parsed = parse_request(request, options);
    if (!parsed) return {LineKind::Refused, {}, parsed.error()};
    return {LineKind::Solve, parsed.value(), {}};
}

}  // namespace tessmarin
