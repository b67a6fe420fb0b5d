#include "search/transposition_table.h"

#include <gtest/gtest.h>

namespace tessmarin {
namespace {

// Distinct non-zero boards, spread like real ones.
Board key(std::uint64_t i) { return TranspositionTable::hash(i + 1) | 1; }

TEST(TranspositionTable, HashIsTheSplitMix64Finalizer) {
    EXPECT_EQ(TranspositionTable::hash(0), 0u);
    EXPECT_EQ(TranspositionTable::hash(1), 0x5692161d100b05e5ULL);
}

TEST(TranspositionTable, GrowsByDoublingAndKeepsEveryEntry) {
    TranspositionTable tt;
    EXPECT_EQ(tt.slot_count(), std::size_t{1} << 18);
    constexpr std::uint64_t ROOM = 229'376;
    for (std::uint64_t i = 0; i < ROOM; ++i) {
        tt.store(key(i), {static_cast<float>(i), static_cast<std::uint8_t>(i % 11)});
    }
    EXPECT_EQ(tt.slot_count(), std::size_t{1} << 18);
    tt.store(key(ROOM), {-1.0f, 0});
    EXPECT_EQ(tt.slot_count(), std::size_t{1} << 19);
    EXPECT_EQ(tt.size(), ROOM + 1);
    for (std::uint64_t i = 0; i < ROOM; ++i) {
        const auto entry = tt.find(key(i));
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(entry->value, static_cast<float>(i));
        EXPECT_EQ(entry->depth, i % 11);
    }
    EXPECT_FALSE(tt.find(key(ROOM + 1)));
}

TEST(TranspositionTable, StoreReplacesAndClearForgetsEvenAfterManyClears) {
    TranspositionTable tt(16);
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(tt.size(), 0u);
        ASSERT_FALSE(tt.find(key(3)));
        tt.store(key(3), {1.0f, 4});
        tt.store(key(3), {2.0f, 1});
        for (std::uint64_t i = 10; i < 24; ++i) tt.store(key(i), {0.5f, 0});
        ASSERT_EQ(tt.size(), 15u);
        ASSERT_EQ(tt.find(key(3))->value, 2.0f);
        ASSERT_EQ(tt.find(key(3))->depth, 1u);
        tt.clear();
    }
}

}  // namespace
}  // namespace tessmarin
