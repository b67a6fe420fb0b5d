#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "board/board.h"
#include "search/tables/table_core.h"

namespace tessmarin {

// What a value of the strong search (--strong) was computed with, so that a
// later search knows when it may take it: the remaining depth below the node,
// whether that depth limit cut any path below (a subtree that only the
// probability cutoff and lost games ended is the same at any greater depth),
// and the largest probability the node may be reached with for the cutoff to
// cut exactly the same nodes below it. Probabilities here are in units of
// the cutoff (a node's probability divided by the cutoff in force), since
// only that ratio decides where the cutoff cuts: a search may use another
// cutoff than the one an entry was computed with.
struct StrongEntry {
    float value = 0.0f;
    std::uint8_t remaining = 0;      // depth limit less the node's depth counter
    bool depth_bound = false;        // a leaf below was one by the depth limit
    float probability_bound = 0.0f;  // the cutoff cuts the same below any smaller one
    bool found = false;              // of a lookup: the table held an entry
};

// What a node of the strong search reports up the tree: its value, and what
// its search saw, from which its entry's bounds follow: the factor by which
// its probability may grow before the cutoff stops cutting a node below it
// (infinite when the cutoff cut none), and whether the depth limit cut a path
// below it.
struct StrongValue {
    float value = 0.0f;
    float headroom = std::numeric_limits<float>::infinity();
    bool depth_bound = false;
};

// The rule of the strong table: an entry answers a node whose search would
// not see more than the entry's did. That holds when the node has no more
// depth left than the entry was computed with (or no path below was cut by the
// depth limit), and is reached with a probability (in units of the cutoff)
// below the entry's bound (so the cutoff cuts no node that the entry's search
// searched; one reached with a smaller probability cuts more, and the entry
// saw more). So a value computed in an earlier iteration or for an earlier
// move answers only where it is at least as good as the search it spares.
constexpr bool strong_rule_answers(const StrongEntry& entry, std::uint8_t remaining,
                                   float scaled_probability) {
    return entry.found && (entry.remaining >= remaining || !entry.depth_bound) &&
           scaled_probability < entry.probability_bound;
}

// Chance-node values of the strong search, kept from one iteration to the
// next and from one move to the next, bounded in size, probed and filled by
// every thread at once without locks.
//
// Layout and invariants:
// 1. A bucket is one cache line of four slots of two 64-bit words: the data
//    (value, remaining depth, depth bound, probability bound, age) and a check
//    word, the key's hash XORed with the data. A key lives in its home bucket
//    only; a probe reads one cache line.
// 2. Each word is written and read with one relaxed atomic operation. A reader
//    takes a slot only when its check word XOR its data gives back the key's
//    hash. Two stores racing on one slot can leave the words of different
//    entries; they then decode to a hash that matches no key but with a
//    chance of 2^-64 per read, so a torn slot reads as empty, and a value is
//    never taken for another board or with another entry's bounds. A lost
//    entry costs its node being computed again.
// 3. A store replaces the key's own slot, or an empty one, or else the slot
//    worth least: the one with the least remaining depth, counting each
//    search since it was stored as one level less (the deep and recent stay).
// 4. The table never grows: its size is set when it is made (--hash), and
//    out_of_memory() is always false. clear() empties it (a new game); only
//    between searches, which the thread pool's run orders with every use.
class StrongTable {
  public:
    using Entry = StrongEntry;
    static constexpr bool STRONG_RULE = true;

    // The default size, and the least and most a table may have.
    static constexpr std::size_t DEFAULT_MIB = 64;
    static constexpr std::size_t MIN_MIB = 4;
    static constexpr std::size_t MAX_MIB = 65536;
    // The most depth left below a node that an entry can keep (its field has
    // 5 bits): a search whose depth limit passes it must not use this table.
    static constexpr std::uint8_t MAX_REMAINING = 31;

    // A table of `mib` MiB rounded down to a power of two of buckets, at
    // least MIN_MIB, all of it in memory. Throws std::bad_alloc when the
    // system refuses the memory.
    explicit StrongTable(std::size_t mib = DEFAULT_MIB);

    Entry lookup(std::uint64_t key_hash) const {
        const Bucket& bucket = buckets_[buckets_.home(key_hash)];
        for (const Slot& slot : bucket.slots) {
            const std::uint64_t data = slot.data.load(std::memory_order_relaxed);
            if ((slot.check.load(std::memory_order_relaxed) ^ data) == key_hash && data != 0) {
                return decode(data);
            }
        }
        return {};
    }

    // Stores the entry for the key with this hash; true when it took a slot
    // that held no entry.
    bool store_hashed(std::uint64_t key_hash, const Entry& entry, bool /*present*/ = true) {
        Bucket& bucket = buckets_[buckets_.home(key_hash)];
        Slot* victim = nullptr;
        int least = std::numeric_limits<int>::max();
        bool empty = false;
        for (Slot& slot : bucket.slots) {
            const std::uint64_t data = slot.data.load(std::memory_order_relaxed);
            if (data == 0 || (slot.check.load(std::memory_order_relaxed) ^ data) == key_hash) {
                victim = &slot;
                empty = data == 0;
                break;
            }
            const int worth = worth_of(data);
            if (worth < least) {
                least = worth;
                victim = &slot;
            }
        }
        const std::uint64_t data = encode(entry);
        victim->data.store(data, std::memory_order_relaxed);
        victim->check.store(key_hash ^ data, std::memory_order_relaxed);
        return empty;
    }

    void prefetch(std::uint64_t key_hash) const { buckets_.prefetch(key_hash); }
    static constexpr bool out_of_memory() { return false; }

    // Ages every entry by one search: called once at the start of each.
    void next_search() { age_ = static_cast<std::uint8_t>(age_ + 1); }
    // Forgets every entry (a new game).
    void clear() { buckets_.zero(); }

    std::size_t bucket_count() const { return buckets_.count(); }
    std::size_t bytes() const { return buckets_.count() * sizeof(Bucket); }

  private:
    struct Slot {
        std::atomic<std::uint64_t> data;
        std::atomic<std::uint64_t> check;
    };
    static constexpr unsigned SLOTS = 4;
    struct alignas(64) Bucket {
        std::array<Slot, SLOTS> slots;
    };
    static_assert(sizeof(Bucket) == 64);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    // The data word: the value's bits (0-31), the remaining depth (32-36),
    // the depth bound (37), the probability bound as the top 16 bits of its
    // float, rounded down (38-53), and the age (54-61); bit 62 is always set,
    // so that no entry's data is 0, the mark of an empty slot.
    static constexpr unsigned REMAINING_SHIFT = 32;
    static constexpr unsigned BOUND_SHIFT = 37;
    static constexpr unsigned PROBABILITY_SHIFT = 38;
    static constexpr unsigned AGE_SHIFT = 54;
    static constexpr std::uint64_t USED = std::uint64_t{1} << 62;
    static_assert(BOUND_SHIFT - REMAINING_SHIFT == 5 && MAX_REMAINING == 0x1F);

    std::uint64_t encode(const Entry& entry) const {
        // Rounding the bound down keeps the rule on the safe side.
        const std::uint64_t bound = std::bit_cast<std::uint32_t>(entry.probability_bound) >> 16;
        return std::uint64_t{std::bit_cast<std::uint32_t>(entry.value)} |
               (std::uint64_t{entry.remaining} << REMAINING_SHIFT) |
               (std::uint64_t{entry.depth_bound} << BOUND_SHIFT) | (bound << PROBABILITY_SHIFT) |
               (std::uint64_t{age_} << AGE_SHIFT) | USED;
    }

    static Entry decode(std::uint64_t data) {
        Entry entry;
        entry.value = std::bit_cast<float>(static_cast<std::uint32_t>(data));
        entry.remaining = static_cast<std::uint8_t>((data >> REMAINING_SHIFT) & 0x1F);
        entry.depth_bound = ((data >> BOUND_SHIFT) & 1) != 0;
        entry.probability_bound = std::bit_cast<float>(
            static_cast<std::uint32_t>((data >> PROBABILITY_SHIFT) & 0xFFFF) << 16);
        entry.found = true;
        return entry;
    }

    // What a slot's entry is worth keeping: its remaining depth, less one for
    // each search since it was stored.
    int worth_of(std::uint64_t data) const {
        const auto age = static_cast<std::uint8_t>(data >> AGE_SHIFT);
        const auto searches = static_cast<std::uint8_t>(age_ - age);
        return static_cast<int>((data >> REMAINING_SHIFT) & 0x1F) - static_cast<int>(searches);
    }

    BucketArray<Bucket> buckets_;
    std::uint8_t age_ = 0;
};

}  // namespace tessmarin
