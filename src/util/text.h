#pragma once

#include <cstddef>
#include <string_view>

namespace tessmarin {

// Unicode White_Space in UTF-8 text: tab, LF, VT, FF, CR and space; U+0085
// and U+00A0; U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000.

// Length in bytes of the White_Space character that begins (or ends) `text`,
// 0 when there is none. Matches the UTF-8 encodings byte for byte, so it is
// exact on valid UTF-8 and harmless on anything else.
std::size_t leading_white_space(std::string_view text);
std::size_t trailing_white_space(std::string_view text);

// `text` without White_Space at either end; characters inside are kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace tessmarin
