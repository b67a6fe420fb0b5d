/*
 * Checks that position text turns into named boards, each with its target, spawn rule and line
 * number, and that malformed text is refused with a message naming the place. The first test
 * parses a good text and then asks same_rule which spawn models fit the two results. The second
 * sends a table of bad texts through the same parse_positions call and compares whole messages.
 * The text is passed in directly, and "p.txt" is the name that opens each message.
 */
#include "benchmark/positions.h"

#include <gtest/gtest.h>

#include "board/codec.h"

namespace tessmarin {
namespace {

TEST(Positions, AFileNamesEachBoardAndItsTarget) {
    // The second header is indented and ends in spaces and a carriage return, and the last row has
    // no newline. Neither may change the result: the name must still come out as "standard".
    const auto parsed = parse_positions(
        "# a comment\n\n= near 64\nP|1|64|32,32,0,0,0,2,0,0,0,0,0,0,0,0,0,0\n"
        "  = standard  \r\nP|0.9|2048|2,4,8,16,32,64,128,256,512,1024,2,4,8,16,32,64",
        "p.txt");
    ASSERT_TRUE(parsed) << parsed.error();
    const auto& positions = parsed.value();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].name, "near 64");
    EXPECT_TRUE(positions[0].spawn.twos_only());
    EXPECT_EQ(tile_value(positions[0].target), 64u);
    EXPECT_EQ(board_to_tiles(positions[0].board)[1], 32u);
    EXPECT_EQ(positions[0].line, 4u);
    EXPECT_EQ(positions[1].name, "standard");
    EXPECT_EQ(positions[1].p2, "0.9");
    EXPECT_EQ(board_to_tiles(positions[1].board)[9], 1024u);
    // A position is played only under its own rule: 1 is the 2s-only game.
    EXPECT_TRUE(same_rule(positions[0], SpawnModel{}));
    EXPECT_TRUE(same_rule(positions[0], SpawnModel::with_p2(1.0f)));
    EXPECT_FALSE(same_rule(positions[0], SpawnModel::with_p2(0.9f)));
    EXPECT_TRUE(same_rule(positions[1], SpawnModel::with_p2(0.9f)));
    EXPECT_FALSE(same_rule(positions[1], SpawnModel::with_p2(0.95f)));
    EXPECT_FALSE(same_rule(positions[1], SpawnModel{}));
}

TEST(Positions, ABadFileNamesItsLine) {
    // Begins with the bar so that it can follow a target. Put straight after "P|1" it leaves the
    // row one field short, so the whole row is refused rather than its target.
    const std::string board = "|2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    const std::pair<std::string, std::string> cases[] = {
        {"", "p.txt: holds no position"},
        {"# only\n", "p.txt: holds no position"},
        {"= a\nP|1|64" + board + "\n= b\n", "p.txt:3: '= b' names no position"},
        {"= a\n= b\nP|1|64" + board, "p.txt:1: '= a' names no position"},
        {"P|1|64" + board, "p.txt:1: the position has no '= NAME' line before it"},
        {"= a\nS|1|64" + board,
         "p.txt:2: expected '= NAME' or 'P|p2|target|16 tiles', found 'S|1|64" + board + "'"},
        {"= a\nP|1" + board,
         "p.txt:2: expected '= NAME' or 'P|p2|target|16 tiles', found 'P|1" + board + "'"},
        {"= a\nP|1.5|64" + board, "p.txt:2: p2 must be a probability from 0 to 1, found '1.5'"},
        {"= a\nP|1|3" + board, "p.txt:2: the target must be a tile from 4 to 32768, found '3'"},
        {"= a\nP|1|2" + board, "p.txt:2: the target must be a tile from 4 to 32768, found '2'"},
        {"= a\nP|1|65536" + board,
         "p.txt:2: the target must be a tile from 4 to 32768, found '65536'"},
        {"= a\nP|1|64|2,0", "p.txt:2: the board needs 16 tile values"},
        {"= a\nP|1|64" + board + ",0", "p.txt:2: the board needs 16 tile values"},
        {"= a\nP|1|64|x,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "p.txt:2: the board needs 16 tile values"},
    };
    for (const auto& [text, message] : cases) {
        const auto parsed = parse_positions(text, "p.txt");
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), message);
    }
    // A tile the board cannot hold is refused in the protocol's words.
    const auto odd = parse_positions("= a\nP|1|64|3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "p.txt");
    ASSERT_FALSE(odd);
    // rfind from position 0 can match only at the front, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(odd.error().rfind("p.txt:2: the board: ", 0), 0u) << odd.error();
}

}  // namespace
}  // namespace tessmarin
