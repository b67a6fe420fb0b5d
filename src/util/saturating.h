#pragma once

// Arithmetic on the numbers a user gives (budgets, sizes) that stops at the
// largest value instead of wrapping around: a budget scaled or banked past
// what 64 bits hold is simply the largest budget there is.

#include <cstdint>
#include <limits>

#include "util/types.h"

namespace tessmarin {

inline constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > U64_MAX - b ? U64_MAX : a + b;
}

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > U64_MAX / b ? U64_MAX : a * b;
}

// `a - b`, or 0 when b is larger.
constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

// A non-negative double as a count: truncated, the largest count from 2^64 up
// (where a plain conversion is undefined), 0 for what is not a positive number.
constexpr std::uint64_t saturating_count(double x) {
    // 2^64, exactly: the first double a 64-bit count cannot hold.
    constexpr double LIMIT = 18446744073709551616.0;
    if (!(x > 0.0)) return 0;
    if (x >= LIMIT) return U64_MAX;
    return static_cast<std::uint64_t>(x);
}

// A 128-bit count as a 64-bit one, the largest from 2^64 up.
constexpr std::uint64_t saturating_count(u128 x) {
    return x > U64_MAX ? U64_MAX : static_cast<std::uint64_t>(x);
}

}  // namespace tessmarin
