#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/tables.h"
#include "search/controller.h"
#include "search/spawn_model.h"
#include "util/expected.h"
#include "util/numbers.h"

namespace tessmarin {

// The identity token written in READY and PONG.
inline constexpr std::string_view PROTOCOL_ID = "Tessmarin-P1";
inline constexpr std::string_view BYE_LINE = "BYE\n";

// How the mode reads requests, from the command line.
struct ServeOptions {
    // The p2 field of a solve request becomes the search's probability of a
    // new 2 (and 1 - p2 of a 4). Without it the field is checked, then
    // ignored: the search expects only 2s.
    bool use_p2 = false;
    // Threads every search runs on (--threads N); 0 means one per core.
    unsigned threads = 1;
};

// A well-formed solve request.
struct ServeRequest {
    std::uint64_t budget_ms = 0;  // 0: the search picks its own budget
    Board board = 0;
    SpawnModel spawn{};  // always 2s unless the options use p2
};

// Length in bytes of the White_Space character that begins (or ends) `text`,
// 0 when there is none. Matches the UTF-8 encodings byte for byte, so it is
// exact on valid UTF-8 and harmless on anything else.
std::size_t leading_white_space(std::string_view text);
std::size_t trailing_white_space(std::string_view text);

// `text` without White_Space at either end; characters inside are kept.
std::string_view trim_white_space(std::string_view text);

// A budget or a tile value: the unsigned grammar (util/numbers.h), up to the
// largest value of the type.
std::optional<std::uint64_t> parse_budget(std::string_view text);
std::optional<std::uint32_t> parse_tile_value(std::string_view text);

// Parses a trimmed solve line "S|p2|budget|board". The error is the text of
// the E reply, from the first check that fails.
Expected<ServeRequest, std::string> parse_request(std::string_view line, ServeOptions options = {});

// "UP:1.500000,DOWN:X,..." in direction order; X marks an absent score.
std::string format_scores(const std::array<std::optional<float>, 4>& scores);

// "R|move|depth|nodes|tt_hits|elapsed_us|scores\n".
std::string format_result_reply(const SearchResult& result);

// "READY|Tessmarin-P1\n" and "PONG|Tessmarin-P1\n": `keyword`, a bar and the
// protocol's identity token.
std::string identity_line(std::string_view keyword);

// Bars would split an E reply into more fields: each becomes '/'.
std::string sanitize_message(std::string_view message);

// "E|message\n" with the message sanitized.
std::string format_error_reply(std::string_view message);

enum class LineAction {
    Reply,  // write the reply and read the next line
    Quit,   // write the reply (BYE) and end the mode
};

struct LineOutcome {
    LineAction action = LineAction::Reply;
    std::string reply;  // one whole line, line feed included
};

// Everything the mode does with one input line that is valid UTF-8 (the line
// feed may or may not be included): trims it, answers PING and QUIT, and
// parses and solves anything else, with the table memory of `workspace`.
LineOutcome handle_line(const EngineTables& tables, std::string_view line,
                        SearchWorkspace& workspace, ServeOptions options = {});

}  // namespace tessmarin
