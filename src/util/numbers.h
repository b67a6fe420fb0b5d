#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "util/types.h"

namespace tessmarin {

// The one grammar for unsigned numbers, on the command line and in requests
// alike: an optional single '+', then one or more ASCII digits whose value is
// at most `max`. Leading zeros are fine; anything else (a '-', spaces, a second
// sign, the empty text) gives no value.
std::optional<std::uint64_t> parse_unsigned(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// The grammar of a probability, in a request or on the command line: an
// optional sign, then digits with an optional point (at least one digit) and
// an optional exponent, or inf / infinity / nan in any letter case.
bool is_float_literal(std::string_view text);

// A text in that grammar whose value lies in [0, 1], rounded to single
// precision (-0 reads as 0); nothing for any other text, nan and the
// infinities included.
std::optional<float> parse_probability(std::string_view text);

// `value` in fixed-point notation with `decimals` digits after the point. The
// double's exact binary value is rounded correctly, ties to even, so a float
// widened to double prints the same digits on every build.
std::string format_fixed(double value, int decimals);

// A finite number in the grammar of a probability (is_float_literal, without
// the words), rounded to single precision; nothing for any other text.
std::optional<float> parse_finite_float(std::string_view text);

// The shortest decimal that reads back as the same float.
std::string shortest_float(float value);
// The same without an exponent: the fewest decimals after the point that
// read back as the same float.
std::string plain_float(float value);

// An unsigned 128-bit value in decimal.
std::string u128_to_string(u128 value);

}  // namespace tessmarin
