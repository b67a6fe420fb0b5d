/*
 * Checks parse_json from both sides: one line mixing strings, numbers, booleans, null, arrays and
 * objects is read back through JsonValue, and a list of malformed texts must give no value.
 * Numbers are examined both as text and through unsigned_integer, because a number can parse and
 * still have no unsigned integer form.
 */
#include "util/json.h"

#include <gtest/gtest.h>

namespace tessmarin {
namespace {

TEST(Json, ReadsARecordLine) {
    const auto value =
        parse_json(R"({"type":"game","seed":18446744073709551615,"p2":0.9,"on":true,"off":false,)"
                   R"("none":null,"board":[2,0,4],"name":"a\"b\\c","inner":{"x":[]}})");
    ASSERT_TRUE(value) << value.error();
    const JsonValue& line = value.value();
    EXPECT_EQ(line.member("type")->text, "game");
    // UINT64_MAX needs all 64 bits; a detour through a double would round it to 2^64, so the
    // digits must be converted exactly.
    EXPECT_EQ(line.member("seed")->unsigned_integer(), UINT64_MAX);
    EXPECT_EQ(line.member("p2")->text, "0.9");
    EXPECT_EQ(line.member("p2")->unsigned_integer(), std::nullopt);
    EXPECT_TRUE(line.member("on")->boolean);
    EXPECT_EQ(line.member("off")->kind, JsonValue::Kind::Bool);
    EXPECT_EQ(line.member("none")->kind, JsonValue::Kind::Null);
    ASSERT_EQ(line.member("board")->items.size(), 3u);
    EXPECT_EQ(line.member("board")->items[2].unsigned_integer(), 4u);
    EXPECT_EQ(line.member("name")->text, "a\"b\\c");
    EXPECT_EQ(line.member("inner")->member("x")->kind, JsonValue::Kind::Array);
    EXPECT_EQ(line.member("missing"), nullptr);
    EXPECT_EQ(line.members.front().key, "type");  // members keep their order
}

TEST(Json, RefusesWhatIsNotOneValue) {
    const char* bad[] = {
        "",
        "{",
        "{\"a\":}",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\":1} x",
        "\"open",
        "tru",
        "{a:1}",
        "{\"a\":\"\x01\"}",
        "{\"a\":-}",
        "{\"a\":1.}e",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_json(text)) << text;
    // Integers too large or written otherwise are no unsigned 64-bit integers.
    for (const char* number : {"18446744073709551616", "-1", "1e3", "1.0"}) {
        // Each number must still parse, since value() is taken unchecked; only the conversion
        // refuses. 1.0 is whole in value but not in spelling.
        EXPECT_EQ(parse_json(number).value().unsigned_integer(), std::nullopt) << number;
    }
}

}  // namespace
}  // namespace tessmarin
