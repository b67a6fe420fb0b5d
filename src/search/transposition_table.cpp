#include "search/transposition_table.h"

namespace tessmarin {

TranspositionTable::TranspositionTable(std::size_t slots)
    : slots_(std::make_unique<Slot[]>(slots)), mask_(slots - 1) {}

void TranspositionTable::grow() {
    TranspositionTable bigger(slot_count() * 2);
    for (std::size_t i = 0; i <= mask_; ++i) {
        if (slots_[i].key != 0) bigger.store(slots_[i].key, slots_[i].entry);
    }
    *this = std::move(bigger);
}

}  // namespace tessmarin
