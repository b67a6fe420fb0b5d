/*
 * Turns an error value into the one line of text shown to the user. The alternative held by the
 * error picks the layout, and its message goes through the quoting code, which decodes it
 * character by character and escapes what would break the line or not show.
 */
#include "cli/error_line.h"

#include <charconv>

#include "util/utf8.h"

namespace tessmarin {
namespace {

// Characters written as \u{...}: controls, line and paragraph separators and
// the invisible format characters that would hide in a terminal.
bool is_printable(char32_t c) {
    // Space (0x20) is the first character that passes; 0x7F to 0x9F are DEL and the second block
    // of control codes.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E)) return false;
    if ((c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return false;
    return true;
}

void append_hex_escape(std::string& out, char32_t c) {
    char digits[8];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(c), 16).ptr;
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

}  // namespace

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Decoding moves `pos` past the character, so `start` is kept to copy its original bytes
        // without encoding it again.
        const std::size_t start = pos;
        const auto decoded = decode_utf8(text, pos);
        if (!decoded) {
            append_hex_escape(out, 0xFFFD);  // a stray byte shows as the replacement character
            ++pos;
            continue;
        }
        const char32_t c = *decoded;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (is_printable(c)) {
                    out += text.substr(start, pos - start);
                } else {
                    append_hex_escape(out, c);
                }
        }
    }
    out += '"';
    return out;
}

std::string error_line(const ModeError& error) {
    struct Describe {
        std::string operator()(const MessageError& e) const {
            // The message is quoted, so a line feed inside it is written as \n and cannot split
            // the line.
            return "Custom { kind: Other, error: " + quote_text(e.message) + " }";
        }
        std::string operator()(const PlainError& e) const {
            return "Error { kind: " + e.kind + ", message: " + quote_text(e.message) + " }";
        }
        std::string operator()(const OsError& e) const {
            return "Os { code: " + std::to_string(e.code) + ", kind: " + e.kind +
                   ", message: " + quote_text(e.message) + " }";
        }
    };
    // std::visit picks the overload for the type held; an alternative added to ModeError without
    // an overload here would not compile.
    return "Error: " + std::visit(Describe{}, error) + "\n";
}

}  // namespace tessmarin
