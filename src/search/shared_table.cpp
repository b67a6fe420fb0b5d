#include "search/shared_table.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace tessmarin {

SharedTable::SharedTable(Buckets memory, std::size_t buckets)
    : buckets_(std::move(memory)), mask_(buckets - 1) {
    // Zeroed memory is a valid array of empty buckets: atomics of integers
    // hold their values as plain bytes.
    assert(buckets_ && std::has_single_bit(buckets) && buckets >= INITIAL_BUCKETS);
}

SharedTable::SharedTable()
    : SharedTable(map_first_table_array<Bucket>(INITIAL_BUCKETS), INITIAL_BUCKETS) {}

void SharedTable::clear() {
    generation_bits_ += FIRST_GENERATION;
    if (generation_bits_ <= GENERATION_FIELD) return;
    // After the last generation the stamps start over: wipe the old ones.
    std::memset(static_cast<void*>(buckets_.get()), 0, bucket_count() * sizeof(Bucket));
    generation_bits_ = FIRST_GENERATION;
}

void SharedTable::replace(std::size_t home, std::uint64_t identity, Entry entry) {
    Bucket* victim = &buckets_[home];
    unsigned index = 0;
    unsigned highest = 0;
    for (const std::size_t b : {home, home ^ 1}) {
        for (unsigned i = 0; i < SLOTS; ++i) {
            const unsigned depth = depth_of(read(buckets_[b], i).word);
            // Ties keep the first slot found; if every counter is 0, slot 0 of the home bucket is
            // overwritten.
            if (depth > highest) {
                victim = &buckets_[b];
                index = i;
                highest = depth;
            }
        }
    }
    write(*victim, index, identity, entry);
}

void SharedTable::reserve(std::size_t entries) {
    std::size_t buckets = bucket_count();
    while (buckets * 4 < entries) buckets *= 2;
    if (buckets == bucket_count()) return;
    Buckets memory = map_table_array<Bucket>(buckets);
    if (!memory) return;
    // Fresh memory is empty in every generation.
    const std::uint64_t generation = generation_bits_;
    *this = SharedTable(std::move(memory), buckets);
    generation_bits_ = generation;
}

void SharedTable::release_growth() {
    if (bucket_count() == INITIAL_BUCKETS) return;
    if (Buckets memory = map_table_array<Bucket>(INITIAL_BUCKETS)) {
        *this = SharedTable(std::move(memory), INITIAL_BUCKETS);
    } else {
        clear();
    }
}

}  // namespace tessmarin
