/*
 * Reads a probability in two steps: is_p2 walks the text once against a fixed grammar, and
 * parse_probability converts only what passed, then checks the range. Settling the grammar first
 * keeps out what strtod alone would take, such as leading spaces, hex digits or trailing letters.
 */
#include "util/probability.h"

#include <cstdlib>
#include <string>

namespace tessmarin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

}  // namespace

bool is_p2(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
        equals_ignoring_case(text, "nan")) {
        return true;
    }
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and the empty text
    // stop here.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

std::optional<float> parse_probability(std::string_view text) {
    if (!is_p2(text)) return std::nullopt;
    // The grammar is a subset of what strtod reads, and the program keeps
    // the "C" locale, so the point is always '.'.
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    // The double is checked before it is rounded, so 1.00000001 is refused although it would round
    // to 1.0f.
    if (!(value >= 0.0 && value <= 1.0)) return std::nullopt;  // nan fails both
    // -0.0 equals 0.0, so this branch drops its sign.
    return value == 0.0 ? 0.0f : static_cast<float>(value);
}

}  // namespace tessmarin
