#include "serve/protocol.h"

#include <limits>

#include "board/codec.h"
#include "util/numbers.h"

namespace tessmarin {
namespace {

using Bytes = std::basic_string_view<unsigned char>;

Bytes bytes_of(std::string_view text) {
    return Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The White_Space characters, by the length of their UTF-8 encoding:
// tab, LF, VT, FF, CR and space; U+0085 and U+00A0; U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space_1(unsigned char a) { return (a >= 0x09 && a <= 0x0D) || a == 0x20; }

bool is_white_space_2(unsigned char a, unsigned char b) {
    return a == 0xC2 && (b == 0x85 || b == 0xA0);
}

bool is_white_space_3(unsigned char a, unsigned char b, unsigned char c) {
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    if (a != 0xE2) return false;
    if (b == 0x80) return c <= 0x8A ? c >= 0x80 : (c == 0xA8 || c == 0xA9 || c == 0xAF);
    return b == 0x81 && c == 0x9F;
}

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

std::size_t leading_white_space(std::string_view text) {
    const Bytes b = bytes_of(text);
    if (b.size() >= 1 && is_white_space_1(b[0])) return 1;
    if (b.size() >= 2 && is_white_space_2(b[0], b[1])) return 2;
    if (b.size() >= 3 && is_white_space_3(b[0], b[1], b[2])) return 3;
    return 0;
}

std::size_t trailing_white_space(std::string_view text) {
    const Bytes b = bytes_of(text);
    const std::size_t n = b.size();
    if (n >= 1 && is_white_space_1(b[n - 1])) return 1;
    if (n >= 2 && is_white_space_2(b[n - 2], b[n - 1])) return 2;
    if (n >= 3 && is_white_space_3(b[n - 3], b[n - 2], b[n - 1])) return 3;
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

std::optional<std::uint64_t> parse_budget(std::string_view text) { return parse_unsigned(text); }

std::optional<std::uint32_t> parse_tile_value(std::string_view text) {
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

Expected<ServeRequest, std::string> parse_request(std::string_view line, ServeOptions options) {
    // 1. Kind.
    const Field kind = next_field(line);
    if (kind.text != "S") return refuse("protocol");
    // 2. p2: checked, then dropped unless the options use it.
    if (!kind.rest) return refuse("missing p2");
    const Field p2 = next_field(*kind.rest);
    if (!is_p2(p2.text)) return refuse("bad p2");
    SpawnModel spawn;
    if (options.use_p2) {
        const auto probability = parse_probability(p2.text);
        if (!probability) return refuse("p2 out of range");
        spawn = SpawnModel::with_p2(*probability);
    }
    // 3. Budget.
    if (!p2.rest) return refuse("missing budget");
    const Field budget = next_field(*p2.rest);
    const auto budget_ms = parse_budget(budget.text);
    if (!budget_ms) return refuse("bad budget");
    // 4. Board: fields after the fourth are never looked at.
    if (!budget.rest) return refuse("missing board");
    const std::string_view board_field = next_field(*budget.rest).text;

    // 5. Every comma-separated piece must be a tile value, in order.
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
    // 6. Count.
    if (count != tiles.size()) return refuse("board phải có đúng 16 ô");
    // 7. Tile values to ranks.
    const auto board = board_from_tiles(tiles);
    if (!board) return refuse(board.error());
    return ServeRequest{*budget_ms, board.value(), spawn};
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

std::string format_result_reply(const SearchResult& result) {
    std::string reply = "R|";
    reply += direction_name_or_none(result.best_move);
    reply += '|';
    reply += std::to_string(result.depth);
    reply += '|';
    reply += std::to_string(result.nodes);
    reply += '|';
    reply += std::to_string(result.tt_hits);
    reply += '|';
    reply += u128_to_string(result.elapsed_us);
    reply += '|';
    reply += format_scores(result.scores);
    reply += '\n';
    return reply;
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

LineOutcome handle_line(const EngineTables& tables, std::string_view line,
                        SearchWorkspace& workspace, ServeOptions options) {
    const std::string_view request = trim_white_space(line);
    if (request == "QUIT") return {LineAction::Quit, std::string(BYE_LINE)};
    if (request == "PING") return {LineAction::Reply, identity_line("PONG")};
    const auto parsed = parse_request(request, options);
    if (!parsed) return {LineAction::Reply, format_error_reply(parsed.error())};
    const ServeRequest& solve = parsed.value();
    const std::optional<std::uint64_t> budget =
        solve.budget_ms == 0 ? std::nullopt : std::optional<std::uint64_t>(solve.budget_ms);
    return {LineAction::Reply, format_result_reply(workspace.find_best_move(tables, solve.board,
                                                                            budget, solve.spawn))};
}

}  // namespace tessmarin
