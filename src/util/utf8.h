#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tessmarin {

// Decodes the code point that starts at `pos` and advances `pos` past it.
// Strict: overlong forms, surrogates, values above U+10FFFF and truncated
// sequences give nullopt (and `pos` is left unchanged).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

}  // namespace tessmarin
