#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/spawn_model.h"
#include "util/expected.h"
#include "util/numbers.h"
#include "util/types.h"

namespace tessmarin {

// The identity token written in READY and PONG.
inline constexpr std::string_view PROTOCOL_ID = "Tessmarin-P1";
inline constexpr std::string_view BYE_LINE = "BYE\n";
// The reply to NEW under --strong: the next request starts a new game.
inline constexpr std::string_view NEW_GAME_LINE = "NEW|OK\n";

// The serve mode's options, from the command line.
struct ServeOptions {
    // The p2 field of a solve request becomes the search's probability of a
    // new 2 (and 1 - p2 of a 4). Without it the field is checked, then
    // ignored: the search expects only 2s.
    bool use_p2 = false;
    // Threads every search runs on (--threads N); 0 means one per core.
    unsigned threads = 1;
    // The strong search (--strong), with a table of this size (--hash MB).
    bool strong = false;
    std::optional<std::size_t> hash_mib{};
    // A budget in work for every request (--nodes N, --depth D), which
    // replaces the request's time budget, so that a reply does not depend on
    // the machine's speed or load.
    std::optional<std::uint64_t> nodes{};
    std::optional<std::uint8_t> depth{};
    // The evaluation file every search scores lines with (--eval FILE).
    std::optional<std::string> eval_path{};
    // The network file whose network scores every search's leaves instead
    // (--net FILE).
    std::optional<std::string> net_path{};
};

// A well-formed solve request.
struct ServeRequest {
    std::optional<std::uint64_t> budget_ms;  // none (a budget of 0): the search picks its own
    Board board = 0;
    SpawnModel spawn{};  // always 2s unless the options use p2
};

// A budget or a tile value: the unsigned grammar (util/numbers.h), up to the
// largest value of the type.
std::optional<std::uint64_t> parse_budget(std::string_view text);
std::optional<std::uint32_t> parse_tile_value(std::string_view text);

// Parses a trimmed solve line "S|p2|budget|board". The error is the text of
// the E reply, from the first check that fails.
Expected<ServeRequest, std::string> parse_request(std::string_view line, ServeOptions options = {});

// "UP:1.500000,DOWN:X,..." in direction order; X marks an absent score.
std::string format_scores(const std::array<std::optional<float>, 4>& scores);

// What a result reply tells of a search.
struct MoveReply {
    std::optional<Direction> move;  // NONE when absent
    std::uint8_t depth = 0;
    std::uint64_t nodes = 0;
    std::uint64_t tt_hits = 0;
    u128 elapsed_us = 0;
    std::array<std::optional<float>, 4> scores{};  // X where absent
};

// "R|move|depth|nodes|tt_hits|elapsed_us|scores\n".
std::string format_result_reply(const MoveReply& reply);

// "READY|Tessmarin-P1\n" and "PONG|Tessmarin-P1\n": `keyword`, a bar and the
// protocol's identity token.
std::string identity_line(std::string_view keyword);

// Bars would split an E reply into more fields: each becomes '/'.
std::string sanitize_message(std::string_view message);

// "E|message\n" with the message sanitized.
std::string format_error_reply(std::string_view message);

// What an input line asks for.
enum class LineKind {
    Ping,     // PING: answered with PONG
    Quit,     // QUIT: answered with BYE, and the mode ends
    New,      // NEW under --strong: the search forgets the game, answered NEW|OK
    Solve,    // a well-formed solve request
    Refused,  // anything else: answered with an E reply
};

struct ServeLine {
    LineKind kind = LineKind::Refused;
    ServeRequest request;  // of a Solve line
    std::string error;     // of a Refused line: the E reply's message
};

// Reads one input line that is valid UTF-8 (the line feed may or may not be
// included): trimmed of White_Space, then PING, QUIT, NEW (only under
// --strong; otherwise it is read as a solve request, as always) or a solve
// request.
ServeLine parse_line(std::string_view line, ServeOptions options = {});

}  // namespace tessmarin
