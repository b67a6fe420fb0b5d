#include "search/tables/transposition_table.h"

#include <utility>

namespace tessmarin {

TranspositionTable::TranspositionTable() = default;

void TranspositionTable::clear() {
    count_ = 0;
    out_of_memory_ = false;
    if (++generation_ != 0) return;
    // After 255 generations the stamps start over: wipe the old ones.
    buckets_.zero();
    generation_ = 1;
}

void TranspositionTable::reserve(std::size_t entries) {
    const std::size_t buckets = buckets_.count_for(entries, room(1));
    if (buckets == bucket_count()) return;
    // An empty table needs no moving: fresh memory is empty in every generation.
    if (count_ != 0) {
        rehash(buckets);
        return;
    }
    if (auto memory = Buckets::map(buckets)) *this = TranspositionTable(std::move(*memory));
}

void TranspositionTable::release_growth() {
    if (bucket_count() == INITIAL_BUCKETS) return;
    if (auto memory = Buckets::map(INITIAL_BUCKETS)) {
        *this = TranspositionTable(std::move(*memory));
    } else {
        clear();
    }
}

void TranspositionTable::grow_and_insert(std::uint64_t key_hash, Entry entry) {
    // Once refused, the table asks no more until the iteration is over.
    if (!out_of_memory_ && rehash(bucket_count() * 2)) {
        insert(key_hash, entry);
        return;
    }
    out_of_memory_ = true;
}

bool TranspositionTable::rehash(std::size_t buckets) {
    auto memory = Buckets::map(buckets);
    if (!memory) return false;
    TranspositionTable bigger(std::move(*memory));
    bigger.generation_ = generation_;
    const std::uint64_t mask = bucket_count() - 1;
    for (std::size_t b = 0; b <= mask; ++b) {
        const Bucket& bucket = buckets_[b];
        if (bucket.generation != generation_) continue;
        for (unsigned i = 0; i < bucket.count; ++i) {
            // The identity gives back the whole hash: the high bits, and the
            // low ones from the home bucket, `step` buckets before this one.
            const std::uint64_t word = bucket.words[i];
            const std::uint64_t step = (word & ID_MASK) >> STEP_SHIFT;
            const std::uint64_t home = (b - step) & mask;
            const std::uint64_t key_hash =
                ((word & ((std::uint64_t{1} << STEP_SHIFT) - 1)) << HOME_BITS) |
                (home & ((std::uint64_t{1} << HOME_BITS) - 1));
            bigger.insert(key_hash,
                          {bucket.values[i], static_cast<std::uint8_t>(word >> DEPTH_SHIFT)});
        }
    }
    *this = std::move(bigger);
    return true;
}

}  // namespace tessmarin
