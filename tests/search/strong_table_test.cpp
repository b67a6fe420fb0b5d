#include "search/tables/strong_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <thread>
#include <vector>

namespace tessmarin {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Hashes that share one home bucket in a table of the least size.
std::uint64_t in_one_bucket(std::uint64_t i) { return (i << 16) | 0x1234; }

// The rule, case by case: an entry answers only a node whose search would
// see no more than the entry's did.
TEST(StrongTable, RuleAnswersOnlyWhatTheEntrySawAsMuchOf) {
    const StrongEntry bound{1.0f, 5, true, 0.01f, true};
    const StrongEntry unbound{1.0f, 3, false, 0.01f, true};
    const StrongEntry uncut{1.0f, 5, true, INF, true};
    struct Case {
        StrongEntry entry;
        std::uint8_t remaining;
        float probability;
        bool answers;
    };
    const Case cases[] = {
        {bound, 5, 0.005f, true},   // the same depth, a probability below the bound
        {bound, 4, 0.001f, true},   // less depth left: the entry saw more
        {bound, 6, 0.005f, false},  // more depth left than the entry had
        {bound, 5, 0.01f, false},   // at the bound the cutoff would cut less
        {bound, 5, 0.5f, false},
        {unbound, 9, 0.005f, true},  // no path was cut by depth: any depth
        {unbound, 9, 0.02f, false},
        {uncut, 5, 1.0f, true},           // the cutoff cut nothing: any probability
        {StrongEntry{}, 1, 0.5f, false},  // nothing found
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strong_rule_answers(c.entry, c.remaining, c.probability), c.answers)
            << int{c.remaining} << " " << c.probability << " " << c.entry.probability_bound;
    }
}

TEST(StrongTable, KeepsWhatAnEntrySawRoundingTheBoundDown) {
    StrongTable table(StrongTable::MIN_MIB);
    const std::uint64_t key = in_one_bucket(7);
    EXPECT_FALSE(table.lookup(key).found);
    EXPECT_TRUE(table.store_hashed(key, {-123.25f, 17, true, 0.0123456f, true}));
    StrongEntry read = table.lookup(key);
    ASSERT_TRUE(read.found);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read.value), std::bit_cast<std::uint32_t>(-123.25f));
    EXPECT_EQ(read.remaining, 17u);
    EXPECT_TRUE(read.depth_bound);
    EXPECT_LE(read.probability_bound, 0.0123456f);
    EXPECT_GT(read.probability_bound, 0.0123456f * 0.99f);
    // The same key is replaced in place; an infinite bound stays infinite.
    EXPECT_FALSE(table.store_hashed(key, {5.0f, 2, false, INF, true}));
    read = table.lookup(key);
    EXPECT_EQ(read.value, 5.0f);
    EXPECT_EQ(read.probability_bound, INF);
    EXPECT_FALSE(read.depth_bound);
    EXPECT_FALSE(table.lookup(in_one_bucket(8)).found);
    table.clear();
    EXPECT_FALSE(table.lookup(key).found);
}

// A full bucket gives up the entry worth least: the least remaining depth,
// one level less for each search since it was stored.
TEST(StrongTable, FullBucketKeepsTheDeepAndTheRecent) {
    StrongTable table(StrongTable::MIN_MIB);
    table.store_hashed(in_one_bucket(1), {1.0f, 9, true, INF, true});  // deep, soon old
    table.next_search();
    table.next_search();
    table.next_search();
    table.store_hashed(in_one_bucket(2), {2.0f, 7, true, INF, true});
    table.store_hashed(in_one_bucket(3), {3.0f, 5, true, INF, true});
    table.store_hashed(in_one_bucket(4), {4.0f, 8, true, INF, true});
    // Worth: 9 - 3 = 6, 7, 5 and 8: the third goes.
    EXPECT_FALSE(table.store_hashed(in_one_bucket(5), {5.0f, 1, true, INF, true}));
    EXPECT_FALSE(table.lookup(in_one_bucket(3)).found);
    for (const std::uint64_t kept : {1u, 2u, 4u, 5u}) {
        EXPECT_TRUE(table.lookup(in_one_bucket(kept)).found) << kept;
    }
}

// The entry every racing thread stores for a key: its value, depth and bound
// all derived from the key, so a reader can tell an entry of another key or a
// mix of two.
StrongEntry racing_entry(std::uint64_t key) {
    const auto i = static_cast<std::uint8_t>((key >> 16) & 0xFF);
    return {static_cast<float>(i), static_cast<std::uint8_t>(i % 31), i % 2 == 0,
            static_cast<float>(1 + i % 7), true};
}

// Threads store and look up keys crowded into a few buckets at once, so that
// their writes meet in the same slots and replace one another. Whatever a
// lookup finds must be the entry of the key it asked for, bounds and all: a
// race may lose entries, never mix them up.
TEST(StrongTable, RacingThreadsNeverTakeOneKeysEntryForAnother) {
    StrongTable table(StrongTable::MIN_MIB);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0), found(4, 0);
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (unsigned round = 0; round < 20000; ++round) {
                const std::uint64_t key = in_one_bucket((round * 7 + t * 13) % 12);
                if (round % 3 == 0) table.store_hashed(key, racing_entry(key));
                const StrongEntry entry = table.lookup(key);
                if (!entry.found) continue;
                ++found[t];
                const StrongEntry want = racing_entry(key);
                if (entry.value != want.value || entry.remaining != want.remaining ||
                    entry.depth_bound != want.depth_bound ||
                    entry.probability_bound != want.probability_bound) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (unsigned t = 0; t < 4; ++t) {
        EXPECT_EQ(wrong[t], 0) << t;
        EXPECT_GT(found[t], 0) << t;
    }
}

}  // namespace
}  // namespace tessmarin
