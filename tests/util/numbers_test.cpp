/*
 * Pins down the edges of the number helpers: the spellings is_float_literal takes, the syntax and
 * range of parse_unsigned, the rounding of format_fixed and the digits of u128_to_string beyond 64
 * bits. Longer lists are tables run by a loop that prints the input on failure. For
 * parse_unsigned, the first test relies on the default maximum and the second passes its own.
 */
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace tessmarin {
namespace {

TEST(FloatLiteral, SignDigitsPointExponentOrInfinityAndNan) {
    for (const char* good : {"0.9",       "7",
                             "12.",       ".5",
                             "0.125",     "+1",
                             "-0",        "1e-3",
                             "1E+10",     "5e0",
                             ".5e7",      "1e400",
                             "-1e-400",   "123456789012345678901234567890",
                             "inf",       "-INF",
                             "+Infinity", "nan",
                             "NaN",       "-nAn"}) {
        // Only the spelling counts: 1e400 and -1e-400 lie outside the range of a double and are
        // still literals.
        EXPECT_TRUE(is_float_literal(good)) << good;
    }
    for (const char* bad :
         {"",   ".",       "+",         "-",    "+-1",     "--1", "e5",    ".e5",
          "1e", "1e+",     "1.2.3",     "1..2", " 1",      "1 ",  "0x1p3", "1,5",
          "in", "infinit", "infinityy", "nana", "+nan(1)", "1f",  "٣",     "１"}) {
        // Hexadecimal floats and nan(1) are forms that strtod reads, so a check built on strtod
        // alone would fail here, as would one that takes non-ASCII digits.
        EXPECT_FALSE(is_float_literal(bad)) << bad;
    }
}

TEST(ParseUnsigned, AcceptsOnlyAnOptionalPlusAndDigits) {
    // The largest value passes and the next one is refused instead of wrapping to 0. A minus sign
    // is refused even before zero.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"+0", 0},
        {"007", 7},
        {"+5", 5},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"100000000000000000000", std::nullopt},  // 21 digits
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {"-0", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5x", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"١", std::nullopt},  // a digit, but not an ASCII one
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_unsigned(text), expected) << text;
}

TEST(ParseUnsigned, RefusesAboveTheGivenMaximum) {
    constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(parse_unsigned("4294967295", U32_MAX), U32_MAX);
    // Leading zeros do not count against the limit, so the number of digits cannot decide whether
    // a value fits.
    EXPECT_EQ(parse_unsigned("+0004294967295", U32_MAX), U32_MAX);
    EXPECT_EQ(parse_unsigned("4294967296", U32_MAX), std::nullopt);
    // The first digit, 1, is within the limit; only 1 * 10 + 0 = 10 exceeds it, so the last step
    // needs the range check too.
    EXPECT_EQ(parse_unsigned("10", 9), std::nullopt);
    EXPECT_EQ(parse_unsigned("9", 9), 9u);
    EXPECT_EQ(parse_unsigned("0", 0), 0u);
    EXPECT_EQ(parse_unsigned("1", 0), std::nullopt);
}

TEST(FormatFixed, RoundsTheExactBinaryValueTiesToEven) {
    // 0.0078125 is exactly 2^-7, so six decimals leave a tie between 0.007812 and 0.007813, and
    // the even 2 wins. 2.5 goes to 2 in the same way.
    const std::tuple<double, int, std::string> cases[] = {
        {0.125, 2, "0.12"},  // an exact tie: the even digit
        {0.375, 2, "0.38"},
        {1.35, 1, "1.4"},  // a little above 1.35 in binary
        {0.0078125, 6, "0.007812"},
        {-1.5, 6, "-1.500000"},
        {2.5, 0, "2"},
        {static_cast<double>(std::numeric_limits<float>::max()), 6,
         "340282346638528859811704183484516925440.000000"},
    };
    for (const auto& [value, decimals, text] : cases) {
        EXPECT_EQ(format_fixed(value, decimals), text) << value;
    }
    // The largest double prints all 309 integer digits.
    const std::string largest = format_fixed(std::numeric_limits<double>::max(), 2);
    // The 3 are the decimal point and two decimals.
    EXPECT_EQ(largest.size(), 309u + 3u);
    EXPECT_EQ(largest.substr(0, 6), "179769");
    EXPECT_EQ(largest.substr(largest.size() - 3), ".00");
}

TEST(U128ToString, EveryDigit) {
    EXPECT_EQ(u128_to_string(0), "0");
    EXPECT_EQ(u128_to_string(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    // The low 64 bits of 2^64 are all zero, so printing only that half would give 0.
    EXPECT_EQ(u128_to_string(u128{1} << 64), "18446744073709551616");
    EXPECT_EQ(u128_to_string(~u128{0}), "340282366920938463463374607431768211455");
}

}  // namespace
}  // namespace tessmarin
