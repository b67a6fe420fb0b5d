#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <limits>

#include "util/types.h"

namespace tessmarin {

// A reading of the monotonic clock: whole seconds and nanoseconds.
struct MonoTime {
    std::uint64_t sec = 0;
    std::uint32_t nsec = 0;

    friend constexpr auto operator<=>(const MonoTime&, const MonoTime&) = default;
};

// The latest time there is: a deadline that is never reached.
inline constexpr MonoTime NEVER_DEADLINE{std::numeric_limits<std::uint64_t>::max(), 999'999'999};

// The time `budget_ms` after `start`. A budget too large to represent gives
// NEVER_DEADLINE.
constexpr MonoTime add_milliseconds(MonoTime start, std::uint64_t budget_ms) {
    constexpr MonoTime NEVER = NEVER_DEADLINE;
    const std::uint64_t extra_sec = budget_ms / 1000;
    std::uint64_t nsec = std::uint64_t{start.nsec} + (budget_ms % 1000) * 1'000'000;
    std::uint64_t carry = 0;
    if (nsec >= 1'000'000'000) {
        nsec -= 1'000'000'000;
        carry = 1;
    }
    if (start.sec > NEVER.sec - extra_sec - carry) return NEVER;
    return MonoTime{start.sec + extra_sec + carry, static_cast<std::uint32_t>(nsec)};
}

// The time `us` microseconds after `start`; NEVER_DEADLINE when too large.
constexpr MonoTime add_microseconds(MonoTime start, std::uint64_t us) {
    const MonoTime whole_ms = add_milliseconds(start, us / 1000);
    if (whole_ms == NEVER_DEADLINE) return whole_ms;
    std::uint64_t nsec = std::uint64_t{whole_ms.nsec} + us % 1000 * 1000;
    std::uint64_t sec = whole_ms.sec;
    if (nsec >= 1'000'000'000) {
        nsec -= 1'000'000'000;
        ++sec;
    }
    return MonoTime{sec, static_cast<std::uint32_t>(nsec)};
}

// The time from `start` to a later `end`, as whole seconds and nanoseconds.
constexpr MonoTime time_between(MonoTime start, MonoTime end) {
    if (end.nsec >= start.nsec) return MonoTime{end.sec - start.sec, end.nsec - start.nsec};
    return MonoTime{end.sec - start.sec - 1, end.nsec + 1'000'000'000 - start.nsec};
}

// Microseconds from `start` to `end`: whole seconds x 1,000,000 plus
// nanoseconds / 1,000, truncated.
constexpr u128 elapsed_microseconds(MonoTime start, MonoTime end) {
    const MonoTime span = time_between(start, end);
    return u128{span.sec} * 1'000'000 + span.nsec / 1000;
}

// The system's monotonic clock.
inline MonoTime steady_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return MonoTime{static_cast<std::uint64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// The clock a search reads: steady_now, or in tests one whose readings the
// test scripts. A plain function rather than a template parameter, so that the
// search is compiled once: it is read at most once per 1,024 chance nodes, where
// an indirect call costs nothing measurable.
using ClockFunction = MonoTime (*)();

}  // namespace tessmarin
