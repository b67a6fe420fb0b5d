#pragma once

#include <optional>
#include <string_view>

namespace tessmarin {

// The number grammar of a probability in a request or on the command line:
// an optional sign, then digits with an optional point (at least one digit)
// and an optional exponent, or inf / infinity / nan in any letter case.
bool is_p2(std::string_view text);

// A text in that grammar whose value lies in [0, 1], rounded to single
// precision (-0 reads as 0); nothing for any other text, nan and infinities
// included.
std::optional<float> parse_probability(std::string_view text);

}  // namespace tessmarin
