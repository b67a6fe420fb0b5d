#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/board.h"
#include "search/tables/table_core.h"

namespace tessmarin {

// Chance-node values of one search iteration, keyed by the whole board.
//
// The table is an array of buckets, one cache line each, holding up to five
// entries. A key lives in the bucket its hash selects or, when that one is
// full, in the first bucket after it with room, so a probe almost always reads
// a single line. Every bucket carries the generation that last wrote it, and
// only buckets of the current generation hold entries, so clear() empties the
// table without touching its memory: one allocation serves every iteration of
// a search as if each had a fresh table. Entries are never dropped: a table
// about to pass its load limit grows and keeps all of them, so its contents
// never depend on its size.
class TranspositionTable {
  public:
    using Entry = TableEntry;
    static constexpr bool STRONG_RULE = false;

    // 2^16 buckets filled to 80 %: room for 262,144 entries before growing.
    static constexpr std::size_t INITIAL_BUCKETS = INITIAL_TABLE_BUCKETS;

    // An empty table of the initial size. Throws std::bad_alloc when the
    // system refuses its memory; once made, a table never throws.
    TranspositionTable();

    static constexpr std::uint64_t hash(Board key) { return board_hash(key); }
    static constexpr std::uint8_t ABSENT = ABSENT_DEPTH;

    // The entry for `key`, if the table holds one. The search itself works
    // with the key's hash (the SearchTable interface), so that it hashes each
    // board once: since the hash determines the board, the table keeps and
    // compares hashes only.
    std::optional<Entry> find(Board key) const {
        const Entry entry = lookup(hash(key));
        if (entry.depth == ABSENT) return std::nullopt;
        return entry;
    }

    // The entry for the key with this hash, or one whose depth is ABSENT.
    Entry lookup(std::uint64_t key_hash) const {
        const std::uint64_t tag = key_hash >> HOME_BITS;
        std::size_t b = buckets_.home(key_hash);
        for (std::uint64_t step = 0;; ++step, b = buckets_.next(b)) {
            const Bucket& bucket = buckets_[b];
            if (bucket.generation != generation_) return {0.0f, ABSENT};
            const std::uint64_t id = tag | (step << STEP_SHIFT);
            for (unsigned i = 0; i < bucket.count; ++i) {
                if ((bucket.words[i] & ID_MASK) == id) {
                    return {bucket.values[i],
                            static_cast<std::uint8_t>(bucket.words[i] >> DEPTH_SHIFT)};
                }
            }
            // A key is only ever placed past a full bucket.
            if (bucket.count < SLOTS) return {0.0f, ABSENT};
        }
    }

    // Inserts or replaces the entry for `key`.
    void store(Board key, Entry entry) { store_hashed(hash(key), entry, true); }

    // Inserts or replaces the entry for the key with this hash; true when it
    // was new. Without `present` the key must be one the table does not hold,
    // and the entry is inserted without looking for it first.
    bool store_hashed(std::uint64_t key_hash, Entry entry, bool present) {
        if (!present) {
            insert(key_hash, entry);
            return true;
        }
        const std::uint64_t tag = key_hash >> HOME_BITS;
        std::size_t b = buckets_.home(key_hash);
        for (std::uint64_t step = 0;; ++step, b = buckets_.next(b)) {
            Bucket& bucket = current(b);
            const std::uint64_t id = tag | (step << STEP_SHIFT);
            for (unsigned i = 0; i < bucket.count; ++i) {
                if ((bucket.words[i] & ID_MASK) == id) {
                    bucket.words[i] = id | (std::uint64_t{entry.depth} << DEPTH_SHIFT);
                    bucket.values[i] = entry.value;
                    return false;
                }
            }
            // A key is only ever placed past a full bucket.
            if (bucket.count < SLOTS) {
                append(bucket, step, key_hash, entry);
                return true;
            }
        }
    }

    // Stores the entry for a key the table does not hold.
    void insert(std::uint64_t key_hash, Entry entry) {
        assert(lookup(key_hash).depth == ABSENT);
        std::size_t b = buckets_.home(key_hash);
        for (std::uint64_t step = 0;; ++step, b = buckets_.next(b)) {
            Bucket& bucket = current(b);
            if (bucket.count < SLOTS) return append(bucket, step, key_hash, entry);
        }
    }

    void prefetch(std::uint64_t key_hash) const { buckets_.prefetch(key_hash); }

    // Forgets every entry, keeping the memory, and is no longer out of memory.
    void clear();

    // Makes room for `entries` entries without growing, at the smallest size
    // that gives it, and keeps the entries already stored. It never shrinks.
    // When the system refuses the memory, the table stays as it is.
    void reserve(std::size_t entries);

    // Back to an empty table of the initial size, giving the memory of a
    // larger table back to the system (or, if the system refuses the new
    // table, emptied at its size).
    void release_growth();

    // Whether a growth failed since the last clear(): the system refused the
    // memory, and the entry that asked for it was dropped.
    bool out_of_memory() const { return out_of_memory_; }

    std::size_t size() const { return count_; }
    // Entries the table holds before it grows.
    std::size_t capacity() const { return max_load(); }
    std::size_t bucket_count() const { return buckets_.count(); }

  private:
    // One cache line: five entries as (identity, depth) words and values,
    // the generation and the number of entries used. Five is the most that
    // fit a line when each entry keeps a 4-byte value and 56 bits of identity.
    static constexpr unsigned SLOTS = 5;
    struct alignas(64) Bucket {
        std::array<std::uint64_t, SLOTS> words;
        std::array<float, SLOTS> values;
        std::uint8_t generation;  // buckets of another generation are empty
        std::uint8_t count;       // entries 0..count-1 are in use
    };
    static_assert(sizeof(Bucket) == 64);

    // Identity of an entry in its word: the hash bits above the lowest 16,
    // which the home bucket index always implies because a table has at least
    // 2^16 buckets, and the number of buckets between the home bucket and the
    // one that holds the entry. The depth takes the top byte.
    static constexpr unsigned HOME_BITS = TABLE_HOME_BITS;
    static constexpr unsigned STEP_SHIFT = 64 - HOME_BITS;
    static constexpr unsigned DEPTH_SHIFT = 56;
    static constexpr std::uint64_t ID_MASK = (std::uint64_t{1} << DEPTH_SHIFT) - 1;
    static constexpr std::uint64_t MAX_STEP = 255;  // an overflowing step grows the table

    // The buckets live in their own mapping (table_core.h): its pages arrive
    // zeroed (generation 0 marks every bucket empty), so a table that grew for
    // one large search leaves nothing behind in the heap.
    using Buckets = BucketArray<Bucket>;
    explicit TranspositionTable(Buckets buckets) : buckets_(std::move(buckets)) {}

    // Bucket `b`, emptied first if an earlier generation wrote it.
    Bucket& current(std::size_t b) {
        Bucket& bucket = buckets_[b];
        if (bucket.generation != generation_) {
            bucket.generation = generation_;
            bucket.count = 0;
        }
        return bucket;
    }

    // Adds the entry to `bucket`, which has room and lies `step` buckets
    // after the key's home; grows the table first when it is at its limit.
    void append(Bucket& bucket, std::uint64_t step, std::uint64_t key_hash, Entry entry) {
        if (count_ >= max_load() || step > MAX_STEP) return grow_and_insert(key_hash, entry);
        const std::uint64_t id = (key_hash >> HOME_BITS) | (step << STEP_SHIFT);
        bucket.words[bucket.count] = id | (std::uint64_t{entry.depth} << DEPTH_SHIFT);
        bucket.values[bucket.count] = entry.value;
        ++bucket.count;
        ++count_;
    }

    // Four entries per five-slot bucket: few probes need the next bucket, and
    // a table four fifths full stays small enough to keep more of it cached.
    static constexpr std::size_t room(std::size_t buckets) { return buckets * 4; }
    std::size_t max_load() const { return room(bucket_count()); }
    // Moves every entry into a table of `buckets` buckets; false, with the
    // table unchanged, when the system refuses the memory.
    bool rehash(std::size_t buckets);
    // Doubles the table, then inserts the entry, or drops it and marks the
    // table out of memory (kept out of line: it is rare).
    void grow_and_insert(std::uint64_t key_hash, Entry entry);

    Buckets buckets_;
    std::size_t count_ = 0;
    std::uint8_t generation_ = 1;
    bool out_of_memory_ = false;
};

}  // namespace tessmarin
