#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/board.h"

namespace tessmarin {

// Chance-node values of one search iteration, keyed by the whole board.
// Open addressing with linear probing; a zero key marks a free slot, which is
// safe because a chance node always holds at least one tile.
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

    const Entry* find(Board key) const {
        for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.key == key) return &slot.entry;
            if (slot.key == 0) return nullptr;
        }
    }

    // Inserts or replaces the entry for `key`.
    void store(Board key, Entry entry) {
        std::size_t i = hash(key) & mask_;
        while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask_;
        if (slots_[i].key == 0) {
            if (count_ + 1 > max_load()) {
                grow();
                store(key, entry);
                return;
            }
            ++count_;
            slots_[i].key = key;
        }
        slots_[i].entry = entry;
    }

    std::size_t size() const { return count_; }
    std::size_t slot_count() const { return mask_ + 1; }

  private:
    // A slot is 16 bytes, so four share a cache line and a probe touches one line.
    struct Slot {
        Board key;
        Entry entry;
    };
    static_assert(sizeof(Slot) == 16);

    std::size_t max_load() const { return slot_count() / 8 * 7; }
    void grow();

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_;
    std::size_t count_ = 0;
};

}  // namespace tessmarin
