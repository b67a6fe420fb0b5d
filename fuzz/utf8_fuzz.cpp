// Cross-checks the strict UTF-8 decoder against a byte-by-byte reading of
// the encoding rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/utf8.h"

namespace {

// Length of the well-formed sequence at `p`, or 0: the table of valid byte
// ranges, one row per lead byte range.
std::size_t reference_length(const unsigned char* p, std::size_t n) {
    auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    if (p[0] < 0x80) return 1;
    // Two-byte leads start at C2, since C0 and C1 could only encode values that fit in one byte.
    // Those, and stray continuation bytes, match no row and end as 0.
    if (in(p[0], 0xC2, 0xDF)) return n >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
    // Guards the reads of p[1] and p[2] below.
    if (n < 3) return 0;
    // A second byte below A0 would be an overlong form of a value under U+0800.
    if (p[0] == 0xE0) return in(p[1], 0xA0, 0xBF) && in(p[2], 0x80, 0xBF) ? 3 : 0;
    if (in(p[0], 0xE1, 0xEC) || in(p[0], 0xEE, 0xEF))
        return in(p[1], 0x80, 0xBF) && in(p[2], 0x80, 0xBF) ? 3 : 0;
    // Stopping at 9F keeps out the surrogates, U+D800 to U+DFFF.
    if (p[0] == 0xED) return in(p[1], 0x80, 0x9F) && in(p[2], 0x80, 0xBF) ? 3 : 0;
    if (n < 4) return 0;
    if (p[0] == 0xF0)
        return in(p[1], 0x90, 0xBF) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
    if (in(p[0], 0xF1, 0xF3))
        return in(p[1], 0x80, 0xBF) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (p[0] == 0xF4)
        return in(p[1], 0x80, 0x8F) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool valid = true;
    for (std::size_t pos = 0; pos < size;) {
        const std::size_t length = reference_length(data + pos, size - pos);
        std::size_t decoded_pos = pos;
        const auto code = tessmarin::decode_utf8(text, decoded_pos);
        if (length == 0) {
            // On a malformed sequence the decoder must return nothing and leave the position where
            // it was.
            if (code || decoded_pos != pos) __builtin_trap();
            valid = false;
            break;
        }
        if (!code || decoded_pos != pos + length) __builtin_trap();
        pos += length;
    }
    // Valid means the walk reached the end, so empty input counts as valid.
    if (tessmarin::is_valid_utf8(text) != valid) __builtin_trap();
    return 0;
}
