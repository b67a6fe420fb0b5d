/*
 * Builds error values from system error codes and formats errors as a single line. A code is
 * paired with a kind name and the system's own message when the error is made; formatting later
 * only arranges these parts and quotes the message. The kind names also serve callers that need
 * the name alone.
 */
#include "cli/mode_error.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "util/utf8.h"

namespace tessmarin {
namespace {

// Characters written as \u{...}: controls, line and paragraph separators and
// the invisible format characters that would hide in a terminal.
bool is_printable(char32_t c) {
    // The tests go by code point, so they need decoded characters, not bytes: a byte from 0x80 to
    // 0x9F inside a longer UTF-8 sequence is not a control.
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

ModeError invalid_text_input() {
    return PlainError{"InvalidData", "stream did not contain valid UTF-8"};
}

// On Linux, ENOENT gives code 2, kind NotFound and the message "No such file or directory". The
// code is a parameter and errno is not read here, so a caller should save errno before other calls
// can change it.
ModeError os_error(int code) {
    return OsError{code, std::string(error_kind_name(code)), std::strerror(code)};
}

// The views cover string literals, so they stay valid for the whole run and end in a zero byte.
// run_program relies on that when it hands data() to a %s format; a view into a longer string
// would break it.
std::string_view error_kind_name(int code) {
    switch (code) {
        case ENOENT:
            return "NotFound";
        case EACCES:
        case EPERM:
            return "PermissionDenied";
        case EPIPE:
            return "BrokenPipe";
        case EEXIST:
            return "AlreadyExists";
        case EINTR:
            return "Interrupted";
        case EINVAL:
            return "InvalidInput";
        case ENOSPC:
            return "StorageFull";
        case EDQUOT:
            return "FilesystemQuotaExceeded";
        case ENOTDIR:
            return "NotADirectory";
        case EISDIR:
            return "IsADirectory";
        case EROFS:
            return "ReadOnlyFilesystem";
        case ENAMETOOLONG:
            return "InvalidFilename";
        case ELOOP:
            return "FilesystemLoop";
        case EFBIG:
            return "FileTooLarge";
        case ENOMEM:
            return "OutOfMemory";
        case EBADF:
            return "Uncategorized";
        // On Linux EWOULDBLOCK is the same number, so a separate case for it would not compile.
        case EAGAIN:
            return "WouldBlock";
        case ECONNRESET:
            return "ConnectionReset";
        case ETIMEDOUT:
            return "TimedOut";
        // Codes without a name of their own still give a usable kind; the number in the error line
        // tells them apart.
        default:
            return "Uncategorized";
    }
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // On success `pos` ends up after the character, so pos - start is its length in bytes.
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
                    // Copies the source bytes as they are, so accented letters and other visible
                    // text stay readable.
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
    // One overload for each kind of error, chosen by the type held. The kind is written bare,
    // while the message is quoted: a PlainError of kind InvalidInput with message x gives Error:
    // Error { kind: InvalidInput, message: "x" }.
    struct Describe {
        std::string operator()(const MessageError& e) const {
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
    return "Error: " + std::visit(Describe{}, error) + "\n";
}

}  // namespace tessmarin
