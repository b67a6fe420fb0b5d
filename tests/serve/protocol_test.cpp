/*
 * Checks the text protocol in both directions: request lines parsed into a budget, a board and
 * spawn chances, and replies formatted back into text. The number parsers are tested alone first,
 * then whole requests, where the message shows which check fired first. Most tests are tables of
 * input and expected outcome, so a new rule usually means a new row. Error messages and reply
 * lines are compared byte for byte, so changing any wording or field order breaks these tests.
 */
#include "serve/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "board/codec.h"

namespace tessmarin {
namespace {

// A single leading plus and any number of leading zeros are accepted, so the length of the text
// says nothing about overflow. The largest value is 2^64 - 1, and one more gives no value instead
// of wrapping to 0.
TEST(ServeGrammar, BudgetIsUnsigned64) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"+0", 0},
        {"100", 100},
        {"007", 7},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"+00018446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-5", std::nullopt},
        {"-0", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_budget(text), expected) << text;
}

// An empty `{}` means refused. 4294967296 is 2^32 and would wrap to 0 in 32 bits;
// 18446744073709551617 is 2^64 + 1 and would wrap to 1 even in 64 bits, so overflow has to be
// caught while the digits are read.
TEST(ServeGrammar, TileValueIsUnsigned32) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"0", 0},           {"+8", 8},
        {"008", 8},         {"4294967295", 4294967295u},
        {"4294967296", {}}, {"18446744073709551617", {}},
        {"", {}},           {"+", {}},
        {"-2", {}},         {"2.0", {}},
        {"x", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_tile_value(text), expected) << text;
}

// Fields are checked from left to right and the first failure decides the message: `S|0.9|-5|x`
// reports the budget although the board is bad too. Within the board, every piece must parse
// before the count is checked, and the count must be 16 before any tile is judged, so a lone `3`
// reports the count. Tiles are then judged in cell order: of 65536 and 6, whichever comes first is
// reported. `zeros15.substr(2)` drops one zero to make room for the second tile.
TEST(ServeGrammar, RequestChecksInOrder) {
    const std::string zeros15 = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    const std::pair<std::string, std::string> cases[] = {
        {"", "protocol"},
        {"s|1|1|" + zeros15 + ",2", "protocol"},
        {"S |1|1|" + zeros15 + ",2", "protocol"},
        {"SS", "protocol"},
        {"|S", "protocol"},
        {"S", "missing p2"},
        {"S|", "bad p2"},
        {"S| 0.9|1|" + zeros15 + ",2", "bad p2"},
        {"S|x", "bad p2"},
        {"S|0.9", "missing budget"},
        {"S|0.9|", "bad budget"},
        {"S|0.9|-5|x", "bad budget"},
        {"S|0.9| 100|" + zeros15 + ",2", "bad budget"},
        {"S|0.9|100", "missing board"},
        {"S|0.9|100|", "bad board value"},
        {"S|0.9|100|" + zeros15 + ",", "bad board value"},
        {"S|0.9|100|" + zeros15 + ",2,", "bad board value"},
        {"S|0.9|100|0,,0", "bad board value"},
        {"S|0.9|100|x", "bad board value"},
        {"S|0.9|100|" + zeros15 + ",4294967296", "bad board value"},
        {"S|0.9|100|3,3," + zeros15 + ",x", "bad board value"},  // wrong count, bad piece last
        {"S|0.9|100|" + zeros15, "board phải có đúng 16 ô"},
        {"S|0.9|100|" + zeros15 + ",2,2", "board phải có đúng 16 ô"},
        {"S|0.9|100|3", "board phải có đúng 16 ô"},
        {"S|0.9|100|" + zeros15 + ",3", "tile không hợp lệ: 3"},
        {"S|0.9|100|" + zeros15 + ",4294967295", "tile không hợp lệ: 4294967295"},
        {"S|0.9|100|" + zeros15 + ",65536", "tile 65536 vượt giới hạn native 32768"},
        {"S|0.9|100|" + zeros15 + ",2147483648", "tile 2147483648 vượt giới hạn native 32768"},
        {"S|0.9|100|65536,6," + zeros15.substr(2), "tile 65536 vượt giới hạn native 32768"},
        {"S|0.9|100|6,65536," + zeros15.substr(2), "tile không hợp lệ: 6"},
    };
    for (const auto& [line, message] : cases) {
        const auto parsed = parse_request(line);
        ASSERT_FALSE(parsed) << line;
        EXPECT_EQ(parsed.error(), message) << line;
    }
}

// All these lines must give the same board. A tile of 1 reads as an empty cell, and a budget of 0
// comes back as no value.
TEST(ServeGrammar, WellFormedRequests) {
    TileList tiles{};
    tiles[0] = 2, tiles[5] = 8, tiles[15] = 32768;
    const Board board = board_from_tiles(tiles).value();
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"S|0.9|100|2,0,0,0,0,8,0,0,0,0,0,0,0,0,0,32768", 100},
        {"S|nan|0|2,0,0,0,0,8,0,0,0,0,0,0,0,0,0,32768", std::nullopt},  // automatic
        {"S|-1e9|+0018446744073709551615|+2,1,0,0,0,008,0,0,0,0,0,0,0,0,0,32768",
         std::numeric_limits<std::uint64_t>::max()},
        // White_Space around pieces, and anything after a fourth bar.
        {"S|7|5| 2 ,\t0,\u00A00\u3000,0,0,8,0,0,0,0,0,0,0,0,0,32768 |x|||", 5},
        {"S|7|5|2,0,0,0,0,8,0,0,0,0,0,0,0,0,0,32768|", 5},
    };
    for (const auto& [line, budget] : cases) {
        const auto parsed = parse_request(line);
        ASSERT_TRUE(parsed) << line << ": " << parsed.error();
        EXPECT_EQ(parsed.value().budget_ms, budget) << line;
        EXPECT_EQ(parsed.value().board, board) << line;
    }
}

// With `use_p2` set, p2 must lie in 0 to 1 and p4 is computed as 1 - p2; without it, the spawn
// stays twos only whatever number the field holds.
TEST(ServeGrammar, UseP2ReadsTheChanceOfATwo) {
    const std::string board = "|0|2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    const std::pair<std::string, float> accepted[] = {
        {"0.9", 0.9f}, {"+1", 1.0f},  {"1e0", 1.0f},  {"0", 0.0f},
        {"-0", 0.0f},  {"0.5", 0.5f}, {"1E-1", 0.1f},
    };
    for (const auto& [p2, value] : accepted) {
        const auto parsed = parse_request("S|" + p2 + board, ServeOptions{.use_p2 = true});
        ASSERT_TRUE(parsed) << p2 << ": " << parsed.error();
        EXPECT_EQ(parsed.value().spawn.p2, value) << p2;
        EXPECT_EQ(parsed.value().spawn.p4, 1.0f - value) << p2;
        // -0 compares equal to 0, so only the sign bit shows that `-0` was stored as plain zero.
        EXPECT_FALSE(std::signbit(parsed.value().spawn.p2)) << p2;
        // Without the option the field only has to be a number.
        EXPECT_TRUE(parse_request("S|" + p2 + board).value().spawn.twos_only()) << p2;
    }
    // Checked where p2 is: before the budget and the board.
    for (const std::string p2 : {"nan", "-NaN", "inf", "-Infinity", "-0.1", "7", "1.0000001"}) {
        // The line ends after p2, so getting the range message instead of `missing budget` proves
        // the range is checked first.
        const auto parsed = parse_request("S|" + p2, ServeOptions{.use_p2 = true});
        ASSERT_FALSE(parsed) << p2;
        EXPECT_EQ(parsed.error(), "p2 out of range") << p2;
        EXPECT_EQ(parse_request("S|" + p2).error(), "missing budget") << p2;
    }
    // Text that is no number keeps its own message, apart from the range error.
    EXPECT_EQ(parse_request("S|.", ServeOptions{.use_p2 = true}).error(), "bad p2");
}

// Blanks are trimmed from the whole line, including the wide space U+3000, before it is matched.
// Commands must then match exactly, case included; `PING|` falls through to the request grammar
// and is refused there as `protocol`.
TEST(ServeGrammar, LineIsTrimmedThenReadAsACommandOrARequest) {
    const std::string board = "2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    const std::pair<std::string, LineKind> cases[] = {
        {"PING\n", LineKind::Ping},
        {"\u3000QUIT \r\n", LineKind::Quit},
        {" S|1|0|" + board + "\t", LineKind::Solve},
        {"ping", LineKind::Refused},
        {"PING|", LineKind::Refused},
        {"", LineKind::Refused},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(parse_line(text).kind, kind) << text;
    EXPECT_EQ(parse_line("S|1|25|" + board).request.budget_ms, 25u);
    EXPECT_EQ(parse_line("PING|").error, "protocol");
    EXPECT_EQ(parse_line("S|x").error, "bad p2");
}

// Ties go to the even digit: 0.0078125 lies midway between 0.007812 and 0.007813 and gives
// 0.007812, while 0.0234375 gives 0.023438. A direction without a score prints X.
TEST(ServeFormat, ScoresInFixedNotationRoundedFromTheExactValue) {
    // 2^-7 = 0.0078125 and 3 * 2^-7 = 0.0234375 are exact ties at six places.
    EXPECT_EQ(format_scores({0.0078125f, 0.0234375f, std::nullopt, -1.5f}),
              "UP:0.007812,DOWN:0.023438,LEFT:X,RIGHT:-1.500000");
    EXPECT_EQ(format_scores({std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
              "UP:X,DOWN:X,LEFT:X,RIGHT:X");
    // 0.1f is 0.100000001490116...; the largest float prints every digit.
    EXPECT_EQ(format_scores({0.1f, 1607948.375f, 0.0f, std::numeric_limits<float>::max()}),
              "UP:0.100000,DOWN:1607948.375000,LEFT:0.000000,"
              "RIGHT:340282346638528859811704183484516925440.000000");
}

TEST(ServeFormat, ResultReply) {
    // The fifth field is 2^64 + 5, which needs the 128-bit type; cut to 64 bits it would print as
    // 5.
    const MoveReply reply{Direction::Left,     7,
                          123456789012ULL,     42,
                          (u128{1} << 64) + 5, {std::nullopt, 2.25f, 3.0f, std::nullopt}};
    EXPECT_EQ(format_result_reply(reply),
              "R|LEFT|7|123456789012|42|18446744073709551621|UP:X,DOWN:2.250000,LEFT:3.000000,"
              "RIGHT:X\n");
    // A default reply still has every field: NONE, four zeros and four X scores.
    EXPECT_EQ(format_result_reply(MoveReply{}), "R|NONE|0|0|0|0|UP:X,DOWN:X,LEFT:X,RIGHT:X\n");
}

// Bars separate fields, so each one inside a message becomes a slash, one for one, leaving only
// the bar after E. Other bytes, such as the accented letters, pass through unchanged.
TEST(ServeFormat, ErrorReplyHasOneBar) {
    EXPECT_EQ(sanitize_message("a|b||c|"), "a/b//c/");
    EXPECT_EQ(format_error_reply("bad|p2"), "E|bad/p2\n");
    EXPECT_EQ(format_error_reply("board phải có đúng 16 ô"), "E|board phải có đúng 16 ô\n");
}

}  // namespace
}  // namespace tessmarin
