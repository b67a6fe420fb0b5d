/*
 * Checks that trim_white_space strips Unicode white space, not just ASCII, from both ends and
 * nothing else.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessmarin {
namespace {

TEST(Text, TrimsExactlyTheWhiteSpaceCharacters) {
    const char* white[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",
                           "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
                           "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (const char* w : white) {
        // Two characters in front show that trimming repeats; the one between a and b must
        // survive.
        const std::string padded = std::string(w) + w + "a" + w + "b" + w;
        EXPECT_EQ(trim_white_space(padded), std::string("a") + w + "b") << padded;
    }
    // Look-alikes without the White_Space property stay.
    for (const char* other : {"\u200B", "\u180E", "\uFEFF", "\u2060", "\u00AD", "\u1681"}) {
        const std::string padded = std::string(other) + "a" + other;
        EXPECT_EQ(trim_white_space(padded), padded) << padded;
    }
    // Mixed one-byte and multi-byte white space with no other text trims to nothing.
    EXPECT_EQ(trim_white_space(" \u3000\r\n"), "");
}

}  // namespace
}  // namespace tessmarin
