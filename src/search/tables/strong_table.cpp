#include "search/tables/strong_table.h"

#include <algorithm>
#include <bit>

namespace tessmarin {
namespace {

// The buckets of `mib` MiB, rounded down to a power of two, no fewer than a
// table's least.
std::size_t buckets_of(std::size_t mib) {
    const std::size_t wanted = std::max(mib, StrongTable::MIN_MIB) * (std::size_t{1} << 20) / 64;
    return std::bit_floor(wanted);
}

}  // namespace

StrongTable::StrongTable(std::size_t mib) : buckets_(buckets_of(mib)) {
    // Every page touched now, at start-up, rather than by the first search:
    // the system makes each on its first touch, which would take the first
    // search's time (tens of milliseconds for a table of 64 MiB).
    buckets_.zero();
}

}  // namespace tessmarin
