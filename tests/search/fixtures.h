#pragma once

// Shared pieces of the search tests: boards from tile values and a clock
// whose readings the test scripts.

#include <cstdint>
#include <functional>

#include "board/codec.h"
#include "support/tables.h"
#include "util/clock.h"

namespace tessmarin::search_test {

using testing::tables;

inline Board board_of(const TileList& tiles) { return board_from_tiles(tiles).value(); }

// A clock that answers read number n (from 0) with script(n), and counts the
// reads. Each test installs its own script.
struct ScriptedClock {
    static inline std::function<MonoTime(std::uint64_t)> script;
    static inline std::uint64_t reads = 0;

    static void reset(std::function<MonoTime(std::uint64_t)> s) {
        script = std::move(s);
        reads = 0;
    }
    static MonoTime now() { return script(reads++); }
};

inline constexpr MonoTime T0{1000, 500'000'000};

// `ms` milliseconds and `ns` nanoseconds after T0.
inline MonoTime after_t0(std::uint64_t ms, std::int64_t ns = 0) {
    const std::int64_t total =
        static_cast<std::int64_t>(T0.nsec) + static_cast<std::int64_t>(ms % 1000) * 1'000'000 + ns;
    std::uint64_t sec = T0.sec + ms / 1000;
    std::int64_t nsec = total;
    while (nsec >= 1'000'000'000) {
        nsec -= 1'000'000'000;
        ++sec;
    }
    while (nsec < 0) {
        nsec += 1'000'000'000;
        --sec;
    }
    return MonoTime{sec, static_cast<std::uint32_t>(nsec)};
}

}  // namespace tessmarin::search_test
