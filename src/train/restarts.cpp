/*
 * Converts milestones between text and rank sets, and keeps the boards that reached them. A game
 * asks held() which milestones a board meets and gives the new ones to add(); draw() later picks a
 * start from what was stored. add() and draw() take the lock, but moving a pool and slots() do
 * not, so those need a moment when no other thread uses it.
 */
#include "train/restarts.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "util/numbers.h"

namespace tessmarin {

std::optional<std::vector<RankSet>> parse_milestones(std::string_view text) {
    std::vector<RankSet> milestones;
    while (true) {
        const std::size_t comma = text.find(',');
        std::string_view milestone = text.substr(0, comma);
        RankSet set = 0;
        while (true) {
            const std::size_t plus = milestone.find('+');
            const auto tile = parse_unsigned(milestone.substr(0, plus), 32768);
            if (!tile || *tile < 4 || !std::has_single_bit(*tile)) return std::nullopt;
            // Rank is the tile's power of two: "16384+8192" sets bits 14 and 13, which is 0x6000.
            const RankSet bit = RankSet(1u << std::countr_zero(*tile));
            if ((set & bit) != 0) return std::nullopt;
            set |= bit;
            if (plus == std::string_view::npos) break;
            milestone.remove_prefix(plus + 1);
        }
        milestones.push_back(set);
        if (milestones.size() > MAX_MILESTONES) return std::nullopt;
        if (comma == std::string_view::npos) return milestones;
        text.remove_prefix(comma + 1);
    }
}

std::string format_milestone(RankSet milestone) {
    std::string text;
    for (unsigned rank = MAX_RANK + 1; rank-- > 0;) {
        if ((static_cast<unsigned>(milestone) >> rank & 1u) == 0) continue;
        if (!text.empty()) text += '+';
        text += std::to_string(1u << rank);
    }
    return text;
}

RestartPool::RestartPool(std::vector<RankSet> milestones, std::size_t capacity)
    : milestones_(std::move(milestones)), capacity_(capacity), slots_(milestones_.size()) {
    unsigned lowest = MAX_RANK;
    for (const RankSet set : milestones_) {
        if (set != 0) lowest = std::min(lowest, static_cast<unsigned>(std::countr_zero(set)));
    }
    // For the milestones 16384 and 16384+8192 the lowest rank is 13, so the trigger is 8192.
    trigger_reward_ = 1u << lowest;
}

// A mutex cannot be moved, so the members are moved by hand and the new pool has its own.
RestartPool::RestartPool(RestartPool&& other) noexcept
    : milestones_(std::move(other.milestones_)),
      capacity_(other.capacity_),
      trigger_reward_(other.trigger_reward_),
      slots_(std::move(other.slots_)) {}

RestartPool& RestartPool::operator=(RestartPool&& other) noexcept {
    milestones_ = std::move(other.milestones_);
    capacity_ = other.capacity_;
    trigger_reward_ = other.trigger_reward_;
    slots_ = std::move(other.slots_);
    return *this;
}

std::uint32_t RestartPool::held(Board board) const {
    const RankSet present = ranks_present(board);
    std::uint32_t held = 0;
    for (std::size_t i = 0; i < milestones_.size(); ++i) {
        if ((present & milestones_[i]) == milestones_[i]) held |= 1u << i;
    }
    return held;
}

void RestartPool::add(std::size_t milestone, Board board) {
    // Also keeps the remainder below from dividing by zero.
    if (capacity_ == 0) return;
    const std::lock_guard lock(mutex_);
    Slot& slot = slots_[milestone];
    if (slot.boards.size() < capacity_) {
        slot.boards.push_back(board);
    } else {
        // With a capacity of 3 and 7 boards added, the next goes to place 1, which holds the
        // fifth, the oldest still kept.
        slot.boards[static_cast<std::size_t>(slot.added % capacity_)] = board;
    }
    ++slot.added;
}

std::optional<Board> RestartPool::draw(std::uint64_t r1, std::uint64_t r2) const {
    const std::lock_guard lock(mutex_);
    std::size_t filled = 0;
    for (const Slot& slot : slots_) filled += slot.boards.empty() ? 0u : 1u;
    if (filled == 0) return std::nullopt;
    std::size_t k = static_cast<std::size_t>(r1 % filled);
    for (const Slot& slot : slots_) {
        if (slot.boards.empty()) continue;
        // k counts down over filled slots only: with 5, 0 and 2 boards, r1 = 3 gives k = 1 and so
        // the third slot.
        if (k-- == 0) return slot.boards[static_cast<std::size_t>(r2 % slot.boards.size())];
    }
    return std::nullopt;
}

}  // namespace tessmarin
