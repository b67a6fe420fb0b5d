/*
 * Keeps the shared table usable from one iteration to the next. clear() empties it by moving to a
 * new generation, while reserve() and release_growth() swap in newly mapped buckets. During an
 * iteration, store_hashed() falls back on replace() when a pair is full.
 */
#include "search/tables/shared_table.h"

#include <utility>

namespace tessmarin {

void SharedTable::clear() {
    generation_bits_ += FIRST_GENERATION;
    // Generations 1 to 2047 fit the field; the next sum, 0x10000, passes 0xFFE0.
    if (generation_bits_ <= GENERATION_FIELD) return;
    // After the last generation the stamps start over: wipe the old ones.
    buckets_.zero();
    generation_bits_ = FIRST_GENERATION;
}

void SharedTable::replace(std::size_t home, std::uint64_t identity, Entry entry) {
    Bucket* victim = &buckets_[home];
    unsigned index = 0;
    unsigned highest = 0;
    for (const std::size_t b : {home, home ^ 1}) {
        for (unsigned i = 0; i < SLOTS; ++i) {
            const unsigned depth = depth_of(read(buckets_[b], i).word);
            // Strictly greater, so ties keep the first slot met; if every depth is 0, the home
            // bucket's slot 0 goes.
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
    const std::size_t buckets = buckets_.count_for(entries, 4);
    if (buckets == bucket_count()) return;
    // Mapped before the old buckets are released, so a refusal loses no entry.
    auto memory = Buckets::map(buckets);
    if (!memory) return;
    // Fresh memory is empty in every generation.
    const std::uint64_t generation = generation_bits_;
    *this = SharedTable(std::move(*memory));
    generation_bits_ = generation;
}

void SharedTable::release_growth() {
    if (bucket_count() == INITIAL_BUCKETS) return;
    if (auto memory = Buckets::map(INITIAL_BUCKETS)) {
        *this = SharedTable(std::move(*memory));
    } else {
        clear();
    }
}

}  // namespace tessmarin
