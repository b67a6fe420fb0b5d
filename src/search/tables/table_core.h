#pragma once

// What the search's tables share: the hash of a board, the entry a chance
// node leaves, the interface the recursion asks of a table, and the array of
// cache-line buckets every table is made of.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "board/board.h"
#include "search/tables/table_memory.h"

namespace tessmarin {

// The SplitMix64 finalizer. It is a bijection on 64-bit values, so a hash
// stands for its board exactly, and a table may keep hashes instead of boards.
constexpr std::uint64_t board_hash(Board key) {
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ULL;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebULL;
    key ^= key >> 31;
    return key;
}

// A chance node's value and the depth counter of the node that computed it.
struct TableEntry {
    float value;
    std::uint8_t depth;
};

// The depth that marks a lookup that found no entry: above every depth
// counter a search reaches, so no rule that compares depths takes it.
inline constexpr std::uint8_t ABSENT_DEPTH = 0xFF;

// What the recursion asks of a table, by the hash of a chance node's board:
// 1. lookup: the entry for the key, or one that says it found none (for a
//    TableEntry, a depth of ABSENT_DEPTH);
// 2. store_hashed: stores the entry for the key, `present` telling whether
//    lookup() found one (a table may use it to spare itself a search); true
//    when the entry took a slot that held none;
// 3. prefetch: starts loading where a probe for the key looks, so that the
//    probe a little later finds it in the cache;
// 4. out_of_memory: whether the table dropped an entry for want of memory
//    since it was last cleared. The iteration that stored it is then abandoned,
//    as at a deadline, so that a dropped entry never reaches a result;
// 5. STRONG_RULE: which rule its entries follow: false for the default search's
//    (a TableEntry answers a node of its depth counter or deeper, within one
//    iteration), true for the strong search's (strong_table.h).
template <typename T>
concept SearchTable = requires(T& table, const T& read_only, std::uint64_t key_hash,
                               const typename T::Entry& entry, bool present) {
    { read_only.lookup(key_hash) } -> std::same_as<typename T::Entry>;
    { table.store_hashed(key_hash, entry, present) } -> std::same_as<bool>;
    read_only.prefetch(key_hash);
    { read_only.out_of_memory() } -> std::same_as<bool>;
    { T::STRONG_RULE } -> std::convertible_to<bool>;
};

// Every table has 2^16 buckets at the least, so that a key's home always
// implies the low TABLE_HOME_BITS bits of its hash and a slot need not keep them.
inline constexpr unsigned TABLE_HOME_BITS = 16;
inline constexpr std::size_t INITIAL_TABLE_BUCKETS = std::size_t{1} << TABLE_HOME_BITS;

// The memory of a table: a power-of-two array of one-cache-line buckets in a
// mapping of its own (table_memory.h), at least INITIAL_TABLE_BUCKETS long, whose
// bucket `hash & (count - 1)` is a key's home. Fresh memory is zero bytes,
// which every table reads as empty buckets.
template <typename Bucket>
class BucketArray {
  public:
    static_assert(sizeof(Bucket) == 64 && alignof(Bucket) == 64, "a bucket is one cache line");

    static constexpr std::size_t INITIAL_BUCKETS = INITIAL_TABLE_BUCKETS;

    // `count` buckets (INITIAL_BUCKETS unless given: a power of two, at least
    // that). Throws std::bad_alloc when the system refuses the memory: a
    // table's first memory has nothing to fall back on.
    explicit BucketArray(std::size_t count = INITIAL_BUCKETS)
        : BucketArray(map_first_table_array<Bucket>(count), count) {}

    // `count` buckets (a power of two, at least INITIAL_BUCKETS), or none
    // when the system refuses the memory.
    static std::optional<BucketArray> map(std::size_t count) {
        TableArray<Bucket> memory = map_table_array<Bucket>(count);
        if (!memory) return std::nullopt;
        return BucketArray(std::move(memory), count);
    }

    std::size_t count() const { return mask_ + 1; }
    std::size_t home(std::uint64_t key_hash) const { return key_hash & mask_; }
    // The bucket `steps` buckets after `b`, wrapping around.
    std::size_t next(std::size_t b, std::size_t steps = 1) const { return (b + steps) & mask_; }
    Bucket& operator[](std::size_t b) { return memory_[b]; }
    const Bucket& operator[](std::size_t b) const { return memory_[b]; }

    void prefetch(std::uint64_t key_hash) const { __builtin_prefetch(&memory_[home(key_hash)]); }

    // Every bucket back to zero bytes, as fresh memory.
    void zero() { std::memset(static_cast<void*>(memory_.get()), 0, count() * sizeof(Bucket)); }

    // The smallest count, no smaller than this array's, whose buckets hold
    // `entries` at `per_bucket` each.
    std::size_t count_for(std::size_t entries, std::size_t per_bucket) const {
        std::size_t buckets = count();
        while (buckets * per_bucket < entries) buckets *= 2;
        return buckets;
    }

  private:
    BucketArray(TableArray<Bucket> memory, std::size_t count)
        : memory_(std::move(memory)), mask_(count - 1) {}

    TableArray<Bucket> memory_;
    std::size_t mask_;
};

}  // namespace tessmarin
