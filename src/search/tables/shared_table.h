#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "board/board.h"
#include "search/tables/table_core.h"

namespace tessmarin {

// Chance-node values of one iteration of a parallel search, probed and filled
// by all its threads at once, without locks: no thread ever waits for another.
//
// What may race, and what a race can cost (every atomic operation on a slot is
// relaxed: a slot's two halves are checked against each other, below, so
// nothing needs ordering between them, and between iterations the thread
// pool's run orders clear() and reserve() with every thread's use):
// 1. Every slot holds an identity (the key's hash bits that its bucket does
//    not imply, the depth counter and the table's generation) XORed with the
//    value, and the value, each written with one relaxed atomic store. A
//    reader takes a slot only when the two halves it read decode to the key it
//    looks for, in this generation. Halves of two different writes decode to
//    an identity that matches no key, but with a chance of about 2^-59 per
//    such read, so a half-written slot reads as empty: a value is never taken
//    for another board, nor from an earlier iteration.
// 2. Two threads may store into one slot at once. One entry is lost then, or
//    both when their halves mix; a lost entry costs its chance node being
//    computed again.
// 3. The table does not grow during an iteration; it is sized before each.
//    A key lives in the first free slot of its home bucket, or once that is
//    full, of the other bucket of the home's pair, so a probe stops at the
//    first free slot. When all ten slots hold entries of this generation, the
//    new entry replaces the one with the highest depth counter, the one with
//    the least search below it.
// 4. So which thread stores first, and which entries are lost, changes what
//    the table holds, and node counts vary from run to run. Values may vary
//    too: a stored value answers a node reached with another probability (the
//    table's rule), and the probability decides where the search stops.
class SharedTable {
  public:
    using Entry = TableEntry;
    static constexpr bool STRONG_RULE = false;
    static constexpr std::uint8_t ABSENT = ABSENT_DEPTH;

    // 2^16 buckets: room for 262,144 entries at four per bucket.
    static constexpr std::size_t INITIAL_BUCKETS = INITIAL_TABLE_BUCKETS;
    // The largest depth counter an entry can keep (its field has 4 bits): a
    // search whose depth limit passes it must not use this table.
    static constexpr std::uint8_t MAX_DEPTH_COUNTER = 15;

    // An empty table of the initial size. Throws std::bad_alloc when the
    // system refuses its memory; once made, a table never throws.
    SharedTable() = default;

    // The entry for the key with this hash, or one whose depth is ABSENT.
    Entry lookup(std::uint64_t key_hash) const {
        const std::uint64_t wanted = (key_hash & IDENTITY_BITS) | generation_bits_;
        const std::size_t home = buckets_.home(key_hash);
        for (const std::size_t b : {home, home ^ 1}) {
            const Bucket& bucket = buckets_[b];
            for (unsigned i = 0; i < SLOTS; ++i) {
                const Reading slot = read(bucket, i);
                if ((slot.word & ~DEPTH_FIELD) == wanted) {
                    return {std::bit_cast<float>(slot.value), depth_of(slot.word)};
                }
                // The first slot without an entry of this iteration ends the key's slots.
                if ((slot.word & GENERATION_FIELD) != generation_bits_) return {0.0f, ABSENT};
            }
        }
        return {0.0f, ABSENT};
    }

    // Stores the entry for the key with this hash, replacing one for the same
    // key; true when it took a slot that held no entry of this iteration.
    // Another thread may have stored the key since this one looked, so the
    // table always looks for it, whatever `present` says.
    bool store_hashed(std::uint64_t key_hash, Entry entry, bool /*present*/ = true) {
        const std::uint64_t wanted = (key_hash & IDENTITY_BITS) | generation_bits_;
        const std::size_t home = buckets_.home(key_hash);
        for (const std::size_t b : {home, home ^ 1}) {
            Bucket& bucket = buckets_[b];
            for (unsigned i = 0; i < SLOTS; ++i) {
                const std::uint64_t word = read(bucket, i).word;
                const bool same = (word & ~DEPTH_FIELD) == wanted;
                if (same || (word & GENERATION_FIELD) != generation_bits_) {
                    write(bucket, i, wanted, entry);
                    return !same;
                }
            }
        }
        replace(home, wanted, entry);
        return false;
    }

    void prefetch(std::uint64_t key_hash) const { buckets_.prefetch(key_hash); }

    // Forgets every entry, keeping the memory. Only between iterations, when
    // no thread probes the table: the parallel search calls it before the
    // thread pool's run, which orders it before every thread's use.
    void clear();

    // Makes room for `entries` entries at four per bucket, dropping every
    // entry if it has to grow; it never shrinks. When the system refuses the
    // memory, the table stays as it is: a full table replaces entries (3.
    // above). Only between iterations, as clear().
    void reserve(std::size_t entries);

    // Back to an empty table of the initial size, giving the memory of a
    // larger table back to the system (or, if the system refuses the new
    // table, emptied at its size). Only between searches.
    void release_growth();

    // The table never grows during an iteration, so it never drops an entry
    // for want of memory (SearchTable asks every table).
    static constexpr bool out_of_memory() { return false; }

    std::size_t bucket_count() const { return buckets_.count(); }

  private:
    // One cache line: five slots of an identity word and a value. Five is the
    // most that fit a line with 8 + 4 bytes each.
    static constexpr unsigned SLOTS = 5;
    struct alignas(64) Bucket {
        std::array<std::atomic<std::uint64_t>, SLOTS> words;
        std::array<std::atomic<std::uint32_t>, SLOTS> values;
    };
    static_assert(sizeof(Bucket) == 64);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free);

    // The identity word: the key's hash with bits 1 to 15 cleared, since the
    // index of the home pair implies them in a table of at least 2^16 buckets
    // (bit 0 tells the pair's two buckets apart); in their place the depth
    // counter (bits 1 to 4) and the generation that wrote it (bits 5 to 15).
    // A zeroed slot has generation 0, which no iteration uses.
    static constexpr std::uint64_t IDENTITY_BITS = ~std::uint64_t{0xFFFE};
    static constexpr unsigned DEPTH_SHIFT = 1;
    static constexpr unsigned GENERATION_SHIFT = 5;
    static constexpr std::uint64_t DEPTH_FIELD = std::uint64_t{0xF} << DEPTH_SHIFT;
    static constexpr std::uint64_t GENERATION_FIELD = std::uint64_t{0x7FF} << GENERATION_SHIFT;
    static constexpr std::uint64_t FIRST_GENERATION = std::uint64_t{1} << GENERATION_SHIFT;
    static_assert((DEPTH_FIELD | GENERATION_FIELD) == 0xFFFE);
    static_assert(DEPTH_FIELD >> DEPTH_SHIFT == MAX_DEPTH_COUNTER);
    static_assert(TABLE_HOME_BITS >= 16);

    // Slot `i` as read: its value, and its identity word decoded with it.
    struct Reading {
        std::uint64_t word;
        std::uint32_t value;
    };
    static Reading read(const Bucket& bucket, unsigned i) {
        const std::uint32_t value = bucket.values[i].load(std::memory_order_relaxed);
        return {bucket.words[i].load(std::memory_order_relaxed) ^ value, value};
    }
    static std::uint8_t depth_of(std::uint64_t word) {
        return static_cast<std::uint8_t>((word & DEPTH_FIELD) >> DEPTH_SHIFT);
    }

    static void write(Bucket& bucket, unsigned i, std::uint64_t identity, Entry entry) {
        const auto value = std::bit_cast<std::uint32_t>(entry.value);
        const std::uint64_t word = identity | (std::uint64_t{entry.depth} << DEPTH_SHIFT);
        bucket.values[i].store(value, std::memory_order_relaxed);
        bucket.words[i].store(word ^ value, std::memory_order_relaxed);
    }

    // Stores into a full pair of buckets over the entry with the highest depth
    // counter (out of line: it is rare).
    void replace(std::size_t home, std::uint64_t identity, Entry entry);

    // Zeroed memory is a valid array of empty buckets: atomics of integers
    // hold their values as plain bytes, and generation 0 is no iteration's.
    using Buckets = BucketArray<Bucket>;
    explicit SharedTable(Buckets buckets) : buckets_(std::move(buckets)) {}

    Buckets buckets_;
    std::uint64_t generation_bits_ = FIRST_GENERATION;
};

}  // namespace tessmarin
