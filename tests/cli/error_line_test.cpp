/*
 * Pins the exact error lines printed for a plain message, for invalid text and for a system error,
 * and the escaping of quoted text.
 */
#include "cli/error_line.h"

#include <gtest/gtest.h>

namespace tessmarin {
namespace {

TEST(ErrorLine, ThreeFormsAndQuoting) {
    EXPECT_EQ(error_line(MessageError{"merge 222 sai: [2, 4, 0, 0]"}),
              "Error: Custom { kind: Other, error: \"merge 222 sai: [2, 4, 0, 0]\" }\n");
    EXPECT_EQ(
        error_line(invalid_text_input()),
        "Error: Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }\n");
    EXPECT_EQ(error_line(os_error(2)),
              "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
    // The length is given because the text contains a zero byte, where a plain C string would end.
    EXPECT_EQ(quote_text(std::string("a\\b\"c\td\re\nf\0g", 13)),
              "\"a\\\\b\\\"c\\td\\re\\nf\\0g\"");
    // The bytes c2 85 are one character, U+0085, so escaping works on decoded characters rather
    // than bytes.
    EXPECT_EQ(quote_text("\x01\x1b\x7f x\xc2\x85y"), "\"\\u{1}\\u{1b}\\u{7f} x\\u{85}y\"");
    EXPECT_EQ(quote_text("ô vượt\u2028"), "\"ô vượt\\u{2028}\"");
}

}  // namespace
}  // namespace tessmarin
