#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "util/expected.h"

namespace tessmarin {

// The failures a mode can end with. Every layer returns them as values; only
// the front end (cli/error_line.h) turns one into the line it writes on
// standard error. That line's shape ("Error: Os { code: .., kind: .., message:
// ".." }" and its two siblings) and the mix of English and Vietnamese in the
// messages are fixed by the programs that drive this one and read the line:
// they are an interface, not wording to tidy up.

// A failure described by its message alone, e.g. a failed self-test check.
struct MessageError {
    std::string message;

    friend bool operator==(const MessageError&, const MessageError&) = default;
};
// A failure with a category but no operating-system code, such as text input
// that is not UTF-8 or a write that makes no progress.
struct PlainError {
    std::string kind;
    std::string message;

    friend bool operator==(const PlainError&, const PlainError&) = default;
};
// A failed system call: its errno value, category and message text.
struct OsError {
    int code = 0;
    std::string kind;
    std::string message;

    friend bool operator==(const OsError&, const OsError&) = default;
};
using ModeError = std::variant<MessageError, PlainError, OsError>;
using ModeStatus = Status<ModeError>;

ModeError invalid_text_input();
// An option of the command line given without a usable value: "NAME needs
// WHAT", of the InvalidInput kind.
ModeError option_error(std::string_view name, std::string_view what);
// The system failure for an errno value, with its category and message text.
ModeError os_error(int code);

// Category name of an errno value ("NotFound", "BrokenPipe", ...).
std::string_view error_kind_name(int code);

}  // namespace tessmarin
