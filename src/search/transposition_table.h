#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "board/board.h"

namespace tessmarin {

// Chance-node values of one search iteration, keyed by the whole board.
// Open addressing with linear probing. Every slot carries the generation that
// wrote it, and only slots of the current generation hold entries, so
// clear() empties the table without touching its memory: one allocation
// serves every iteration of a search as if each had a fresh table.
class TranspositionTable {
  public:
    struct Entry {
        float value;
        std::uint8_t depth;  // depth counter of the chance node that computed it
    };

    // 2^18 slots at a load of at most 7/8: room for 229,376 entries before growing.
    static constexpr std::size_t INITIAL_SLOTS = std::size_t{1} << 18;

    TranspositionTable() : TranspositionTable(INITIAL_SLOTS) {}
    explicit TranspositionTable(std::size_t slots);

    // The SplitMix64 finalizer.
    static constexpr std::uint64_t hash(Board key) {
        key ^= key >> 30;
        key *= 0xbf58476d1ce4e5b9ULL;
        key ^= key >> 27;
        key *= 0x94d049bb133111ebULL;
        key ^= key >> 31;
        return key;
    }

    // Lookups, stores and prefetches also come with the key's hash given, so
    // that the search hashes each board once.
    std::optional<Entry> find(Board key) const { return find(key, hash(key)); }
    std::optional<Entry> find(Board key, std::uint64_t key_hash) const {
        for (std::size_t i = key_hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_) return std::nullopt;
            if (slot.key == key) return Entry{slot.value, slot.depth};
        }
    }

    // Inserts or replaces the entry for `key`.
    void store(Board key, Entry entry) { store(key, hash(key), entry); }
    void store(Board key, std::uint64_t key_hash, Entry entry) {
        std::size_t i = key_hash & mask_;
        while (slots_[i].generation == generation_ && slots_[i].key != key) i = (i + 1) & mask_;
        if (slots_[i].generation != generation_) {
            if (count_ + 1 > max_load()) {
                grow();
                store(key, key_hash, entry);
                return;
            }
            ++count_;
            slots_[i].key = key;
            slots_[i].generation = generation_;
        }
        slots_[i].value = entry.value;
        slots_[i].depth = entry.depth;
    }

    // Starts loading the slot where a probe for the key with this hash begins,
    // so that the probe a little later finds it in the cache.
    void prefetch(std::uint64_t key_hash) const { __builtin_prefetch(&slots_[key_hash & mask_]); }

    // Forgets every entry, keeping the memory.
    void clear();

    // Back to an empty table of the initial size, giving the memory of a
    // grown table back to the system.
    void release_growth() {
        if (slot_count() != INITIAL_SLOTS) *this = TranspositionTable();
    }

    std::size_t size() const { return count_; }
    std::size_t slot_count() const { return mask_ + 1; }

  private:
    // A slot is 16 bytes, so four share a cache line and a probe rarely
    // touches a second line.
    struct Slot {
        Board key;
        float value;
        std::uint8_t depth;
        std::uint8_t generation;  // slots of another generation are free
    };
    static_assert(sizeof(Slot) == 16);

    // The slots live in their own anonymous mapping: its pages arrive zeroed
    // (generation 0 marks every slot free) and only when first touched, and
    // unmapping returns them to the system at once, so a table that grew for
    // one large search leaves nothing behind in the heap.
    struct UnmapSlots {
        std::size_t bytes = 0;
        void operator()(Slot* slots) const;
    };

    std::size_t max_load() const { return slot_count() / 8 * 7; }
    void grow();

    std::unique_ptr<Slot[], UnmapSlots> slots_;
    std::size_t mask_;
    std::size_t count_ = 0;
    std::uint8_t generation_ = 1;
};

}  // namespace tessmarin
