/*
 * Turns board features into search effort: depth is a small sum, time a table lookup by a shared
 * tier.
 */
#include "search/control/budget.h"

#include <algorithm>
#include <array>

namespace tessmarin {

std::uint8_t depth_cap(unsigned empty, Rank max_rank, unsigned distinct) {
    // The unsigned subtraction would wrap for 0 or 1.
    unsigned base = distinct < 2 ? 0 : distinct - 2;
    base = std::max(base, unsigned{FIRST_DEPTH});
    // The bonuses stack: 7 distinct tiles and 2 empty cells give 5 + 1 + 1 = 7.
    const unsigned cap = base + ((empty < 5 || max_rank >= 11) ? 1u : 0u) +
                         ((empty < 3 || max_rank >= 12) ? 1u : 0u);
    return static_cast<std::uint8_t>(std::min(cap, unsigned{MAX_DEPTH}));
}

unsigned budget_tier(unsigned empty, Rank max_rank) {
    // Strictest test first, and either feature suffices: 8 empty cells with rank 11 give tier 1.
    if (empty < 3 || max_rank >= 12) return 0;
    if (empty < 4 || max_rank >= 11) return 1;
    if (empty < 5 || max_rank >= 10) return 2;
    if (empty < 7 || max_rank >= 8) return 3;
    return 4;
}

std::uint64_t automatic_budget_ms(unsigned empty, Rank max_rank) {
    constexpr std::array<std::uint64_t, 5> BUDGETS_MS = {650, 450, 300, 180, 100};
    return BUDGETS_MS[budget_tier(empty, max_rank)];
}

std::uint64_t fast_automatic_budget_ms(unsigned empty, Rank max_rank) {
    constexpr std::array<std::uint64_t, 5> BUDGETS_MS = {60, 40, 25, 15, 10};
    return BUDGETS_MS[budget_tier(empty, max_rank)];
}

}  // namespace tessmarin
