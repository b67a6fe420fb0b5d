#pragma once

// The two rules by which a chance node's table entry answers a later node,
// each whole in one place: the default search's (the contract's), and the
// strong search's. A rule also says what a node reports up the tree (its
// Value) and how its children's reports combine. Included only where the
// recursion is compiled, through node_parts.h.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "search/recursion/expectimax.h"
#include "search/recursion/spawn_moves.h"
#include "search/tables/strong_table.h"
#include "search/tables/table_core.h"

namespace tessmarin::detail {

// The depth left below a chance node at the current depth counter.
template <typename Context>
inline std::uint8_t remaining_depth(const Context& ctx) {
    return static_cast<std::uint8_t>(ctx.depth_limit - ctx.depth);
}

// The default search's rule. A value stored at a depth counter no greater
// than the node's, so computed with at least as much depth below it, answers
// the node (an ABSENT_DEPTH lookup answers nothing); any other node is
// computed afresh and its entry replaced. Its values are plain floats.
struct DefaultRule {
    using Value = float;

    template <typename Context>
    static bool answers(const Context& ctx, const TableEntry& entry, float /*probability*/) {
        return entry.depth <= ctx.depth;
    }
    template <typename Context>
    static float entry_value(const Context& /*ctx*/, const TableEntry& entry,
                             float /*probability*/) {
        return entry.value;
    }
    // The entry of a value computed at the current depth counter.
    template <typename Context>
    static TableEntry entry_of(const Context& ctx, float value, float /*probability*/) {
        return TableEntry{value, ctx.depth};
    }
    // A leaf's static `score` (by the cutoff or by the depth limit).
    template <typename Context>
    static float leaf(const Context& /*ctx*/, float score, float /*probability*/) {
        return score;
    }
    // A lost position's: nothing below it.
    static float final(float score) { return score; }
    // Where a move node's best starts: below every value.
    static float worst() { return NO_MOVE; }
};

inline float score_of(float value) { return value; }
// The better of a move node's best so far and a move's value; the first of
// equal values is kept.
inline void take_better(float& best, float value) { best = std::max(best, value); }
// A cell's value after its kind `k` was worth `value`: with fours p2·v2, then
// + p4·v4 (a term whose kind was not visited left out); with 2s alone v.
template <bool Fours>
inline float add_to_cell(float cell, unsigned k, float weight, float value) {
    if constexpr (Fours) return k == 0 ? weight * value : cell + weight * value;
    return value;
}
// The running sum of a chance node's cells, and the next cell.
inline float add_cell(float sum, float cell) { return sum + cell; }
// A chance node's value: the sum of its cells over their number.
inline float mean(float sum, float weight) { return sum / weight; }

// The headroom of a search the probability cutoff did not cut.
inline constexpr float NO_HEADROOM = std::numeric_limits<float>::infinity();

// The strong search's rule (tables/strong_table.h): an entry answers a node
// whose search would see no more than the entry's did, over remaining depths
// and probabilities, so a value kept from an earlier iteration or move
// answers only where it is as good as the search it spares. What a node
// reports carries what its search saw, combined the way values are: a node's
// search saw what each of its children's saw. Probabilities in the table are
// in units of the cutoff: a bound says how far a node's probability may grow
// before the cutoff cuts differently below it.
struct StrongRule {
    using Value = StrongValue;

    static float in_cutoffs(float probability) { return probability / PROBABILITY_CUTOFF; }

    template <typename Context>
    static bool answers(const Context& ctx, const StrongEntry& entry, float probability) {
        return strong_rule_answers(entry, remaining_depth(ctx), in_cutoffs(probability));
    }
    template <typename Context>
    static StrongValue entry_value(const Context& /*ctx*/, const StrongEntry& entry,
                                   float probability) {
        return {entry.value, entry.probability_bound / in_cutoffs(probability), entry.depth_bound};
    }
    template <typename Context>
    static StrongEntry entry_of(const Context& ctx, const StrongValue& value, float probability) {
        return {value.value, remaining_depth(ctx), value.depth_bound,
                in_cutoffs(probability) * value.headroom, true};
    }
    // A leaf by the depth limit is one at any probability; one by the cutoff
    // stays one until its probability grows past the cutoff.
    template <typename Context>
    static StrongValue leaf(const Context& ctx, float score, float probability) {
        if (ctx.depth >= ctx.depth_limit) return {score, NO_HEADROOM, true};
        return {score, PROBABILITY_CUTOFF / probability, false};
    }
    static StrongValue final(float score) { return {score, NO_HEADROOM, false}; }
    static StrongValue worst() { return {NO_MOVE, NO_HEADROOM, false}; }
};

inline float score_of(const StrongValue& value) { return value.value; }
inline void take_better(StrongValue& best, const StrongValue& value) {
    best.value = std::max(best.value, value.value);
    best.headroom = std::min(best.headroom, value.headroom);
    best.depth_bound = best.depth_bound || value.depth_bound;
}
template <bool Fours>
inline StrongValue add_to_cell(const StrongValue& cell, unsigned k, float weight,
                               const StrongValue& value) {
    const bool first = k == 0 || !Fours;
    return {add_to_cell<Fours>(cell.value, k, weight, value.value),
            first ? value.headroom : std::min(cell.headroom, value.headroom),
            first ? value.depth_bound : cell.depth_bound || value.depth_bound};
}
inline StrongValue add_cell(const StrongValue& sum, const StrongValue& cell) {
    return {sum.value + cell.value, std::min(sum.headroom, cell.headroom),
            sum.depth_bound || cell.depth_bound};
}
inline StrongValue mean(const StrongValue& sum, float weight) {
    return {sum.value / weight, sum.headroom, sum.depth_bound};
}

// The rule of a context's table.
template <typename Context>
using RuleOf = std::conditional_t<Context::STRONG, StrongRule, DefaultRule>;

}  // namespace tessmarin::detail
