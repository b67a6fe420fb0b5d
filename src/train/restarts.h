#pragma once

// Training games started from late positions. A self-play game spends few of
// its moves on boards that hold 16384 and a chain below it, so the weights
// those boards select learn slowly. A run with restarts keeps, for each of a
// few milestones (sets of tiles such as 16384 + 8192), the boards its own
// games stood on when they first reached the milestone, and starts a share
// of its training games from one of them: the late game then gets as many
// updates as the early one, from boards the current player really reaches.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace tessmarin {

// A set of tile ranks (bit r for a tile of rank r): a milestone is reached
// when the board holds a tile of each of its ranks.
using RankSet = std::uint16_t;

// A game keeps which milestones it has reached in one word.
inline constexpr std::size_t MAX_MILESTONES = 8;

// Bit r set when some cell of `b` holds exactly rank r (bit 0: an empty cell).
constexpr RankSet ranks_present(Board b) {
    RankSet present = 0;
    for (unsigned cell = 0; cell < 16; ++cell) present |= RankSet(1u << cell_rank(b, cell));
    return present;
}

// Milestones as tiles, "8192,16384,16384+8192" (each tile 4 to 32768, each
// once in its milestone, at most MAX_MILESTONES), or nothing when the text is
// not that.
std::optional<std::vector<RankSet>> parse_milestones(std::string_view text);
// The text parse_milestones reads: tiles from the largest, joined by '+'.
std::string format_milestone(RankSet milestone);

// The boards, a ring of `capacity` for each milestone (the newest replaces
// the oldest, so the pool follows the player as it learns). Threads add and
// draw under one lock: a game does so a few times, among thousands of moves.
class RestartPool {
  public:
    struct Slot {
        std::vector<Board> boards;  // up to the capacity
        std::uint64_t added = 0;    // boards ever added; the next goes to added % capacity
    };

    RestartPool() = default;
    RestartPool(std::vector<RankSet> milestones, std::size_t capacity);
    RestartPool(RestartPool&& other) noexcept;
    RestartPool& operator=(RestartPool&& other) noexcept;

    const std::vector<RankSet>& milestones() const { return milestones_; }
    std::size_t capacity() const { return capacity_; }
    // The smallest tile whose making can complete a milestone: a move whose
    // reward is below it reaches none.
    std::uint32_t trigger_reward() const { return trigger_reward_; }
    // The milestones `board` holds every tile of (bit i for milestone i).
    std::uint32_t held(Board board) const;

    // Records the board a game stood on when it first reached milestone i.
    void add(std::size_t milestone, Board board);
    // A board of the pool: a milestone drawn evenly from those with boards
    // (by r1), then one of its boards (by r2); nothing when the pool is empty.
    std::optional<Board> draw(std::uint64_t r1, std::uint64_t r2) const;

    // For the checkpoint, between games.
    const std::vector<Slot>& slots() const { return slots_; }
    std::vector<Slot>& slots() { return slots_; }

  private:
    std::vector<RankSet> milestones_;
    std::size_t capacity_ = 0;
    std::uint32_t trigger_reward_ = 0;
    std::vector<Slot> slots_;
    mutable std::mutex mutex_;
};

}  // namespace tessmarin
