/*
 * Checks, reads and prints numbers as text. The floating-point readers first match the whole text
 * against is_float_literal() and only then call strtod, so strtod never sees hexadecimal, leading
 * spaces or trailing characters. The float printers try growing precision until the text reads
 * back as the same value.
 */
#include "util/numbers.h"

#include <cstdio>
#include <cstdlib>

namespace tessmarin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The second word must already be in lower case, since only the first is folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit <= max without overflowing. With max 255 and value 25, digit 5
        // gives (255 - 5) / 10 = 25 and passes, while digit 6 gives 24 and fails. The first test
        // keeps max - digit from wrapping when max is below 9.
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool is_float_literal(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
        equals_ignoring_case(text, "nan")) {
        return true;
    }
    std::size_t i = 0;
    // Counts digits on both sides of the point together, so "5." and ".5" pass but "." does not.
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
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

std::optional<float> parse_finite_float(std::string_view text) {
    if (!is_float_literal(text)) return std::nullopt;
    // A string_view need not end in NUL, which strtod requires.
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    // Infinity or nan minus itself is nan, which equals nothing, so the negated comparison below
    // catches both.
    const auto single = static_cast<float>(value);
    // nan, the infinities and values beyond single precision are no numbers here.
    if (!(single - single == 0.0f)) return std::nullopt;
    return single;
}

std::string shortest_float(float value) {
    char text[32];
    for (int digits = 1;; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        // Nine significant digits identify any float, so the bound loses nothing; it also ends the
        // loop for nan, which never compares equal.
        if (digits >= 9 || std::strtof(text, nullptr) == value) return text;
    }
}

std::string plain_float(float value) {
    char text[64];
    for (int decimals = 0;; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        // The smallest positive float is about 1.4e-45, so 45 decimals suffice. For 1e-7 the loop
        // stops at seven, giving "0.0000001".
        if (decimals >= 45 || std::strtof(text, nullptr) == value) return text;
    }
}

std::optional<float> parse_probability(std::string_view text) {
    if (!is_float_literal(text)) return std::nullopt;
    // The grammar is a subset of what strtod reads, and the program keeps
    // the "C" locale, so the point is always '.'.
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    // The range is tested before narrowing, so 1.00000000001 is refused although it would round to
    // 1.0f.
    if (!(value >= 0.0 && value <= 1.0)) return std::nullopt;  // nan fails both
    return value == 0.0 ? 0.0f : static_cast<float>(value);
}

std::string format_fixed(double value, int decimals) {
    char text[400];  // every digit of the largest double, with room for the decimals
    const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string u128_to_string(u128 value) {
    char digits[40];  // 2^128 has 39 decimal digits
    std::size_t start = sizeof digits;
    // Digits are filled in from the end, lowest first. The body runs at least once, so zero gives
    // "0".
    do {
        digits[--start] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return std::string(digits + start, sizeof digits - start);
}

}  // namespace tessmarin
