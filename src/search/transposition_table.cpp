/*
 * Maps zeroed memory for the slots and empties the table by advancing a generation stamp, wiping
 * only when the 8-bit stamp wraps. The slot count must be a power of two, because the mask is that
 * count minus one.
 */
#include "search/transposition_table.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <utility>

namespace tessmarin {

namespace {

void* map_zeroed(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

}  // namespace

void TranspositionTable::UnmapSlots::operator()(Slot* slots) const { munmap(slots, bytes); }

TranspositionTable::TranspositionTable(std::size_t slots)
    : slots_(static_cast<Slot*>(map_zeroed(slots * sizeof(Slot))),
             UnmapSlots{slots * sizeof(Slot)}),
      mask_(slots - 1) {}

void TranspositionTable::clear() {
    count_ = 0;
    if (++generation_ != 0) return;
    // After 255 generations the stamps start over: wipe the old ones.
    std::memset(static_cast<void*>(slots_.get()), 0, slot_count() * sizeof(Slot));
    generation_ = 1;
}

void TranspositionTable::grow() {
    TranspositionTable bigger(slot_count() * 2);
    bigger.generation_ = generation_;
    for (std::size_t i = 0; i <= mask_; ++i) {
        const Slot& slot = slots_[i];
        // Doubling leaves room for every live entry: 229,376 entries from 2^18 slots fill half the
        // new limit of 458,752, so these stores never grow again.
        if (slot.generation == generation_) bigger.store(slot.key, {slot.value, slot.depth});
    }
    *this = std::move(bigger);
}

}  // namespace tessmarin
