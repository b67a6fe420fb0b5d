/*
 * Trims by asking how many bytes the white-space character at one end takes and cutting that many,
 * until the answer is 0. The byte tests are split by encoded length, one to three bytes, and both
 * ends share them.
 */
#include "util/text.h"

namespace tessmarin {
namespace {

using Bytes = std::basic_string_view<unsigned char>;

// Where char is signed, 0xC2 would read as a negative number and match none of the constants
// below.
Bytes bytes_of(std::string_view text) {
    return Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The White_Space characters by the length of their encoding.
bool is_white_space_1(unsigned char a) { return (a >= 0x09 && a <= 0x0D) || a == 0x20; }

bool is_white_space_2(unsigned char a, unsigned char b) {
    return a == 0xC2 && (b == 0x85 || b == 0xA0);
}

bool is_white_space_3(unsigned char a, unsigned char b, unsigned char c) {
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    if (a != 0xE2) return false;
    // E2 80 80 to E2 80 8A are U+2000 to U+200A, so E2 80 8B is no match.
    if (b == 0x80) return c <= 0x8A ? c >= 0x80 : (c == 0xA8 || c == 0xA9 || c == 0xAF);
    return b == 0x81 && c == 0x9F;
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
    // A last byte A0 counts only after C2: C3 A0 is a letter and stays.
    if (n >= 2 && is_white_space_2(b[n - 2], b[n - 1])) return 2;
    if (n >= 3 && is_white_space_3(b[n - 3], b[n - 2], b[n - 1])) return 3;
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

}  // namespace tessmarin
