#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "util/expected.h"

namespace tessmarin {

// A mode's failure, reported by the front end as one line on standard error.
struct MessageError {
    std::string message;  // e.g. a failed self-test check
};
// A failure with a category but no operating-system code, such as text input
// that is not UTF-8 or a write that makes no progress.
struct PlainError {
    std::string kind;
    std::string message;
};
struct OsError {
    int code = 0;
    std::string kind;
    std::string message;
};
using ModeError = std::variant<MessageError, PlainError, OsError>;
using ModeStatus = Status<ModeError>;

ModeError invalid_text_input();
// The system failure for an errno value, with its category and message text.
ModeError os_error(int code);

// Category name of an errno value ("NotFound", "BrokenPipe", ...).
std::string_view error_kind_name(int code);

// The text between double quotes with backslash, quote, \t \r \n \0 and every
// other non-printable character escaped (\u{hex}).
std::string quote_text(std::string_view text);

// The whole line the front end writes to standard error, line feed included.
std::string error_line(const ModeError& error);

}  // namespace tessmarin
