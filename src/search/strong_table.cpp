#include "search/strong_table.h"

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

StrongTable::StrongTable(std::size_t mib) : buckets_(buckets_of(mib)) {}

}  // namespace tessmarin
