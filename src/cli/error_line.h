#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace tessmarin {

// The text between double quotes with backslash, quote, \t \r \n \0 and every
// other non-printable character escaped (\u{hex}).
std::string quote_text(std::string_view text);

// The whole line the front end writes to standard error, line feed included.
std::string error_line(const ModeError& error);

}  // namespace tessmarin
