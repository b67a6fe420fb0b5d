#include "search/tables/transposition_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessmarin {
namespace {

using Entry = TranspositionTable::Entry;

// Distinct non-zero boards, spread like real ones.
Board key(std::uint64_t i) { return TranspositionTable::hash(i + 1) | 1; }

Entry entry_for(std::uint64_t i) {
    return {static_cast<float>(i) * 0.5f, static_cast<std::uint8_t>(i % 11)};
}

// Distinct boards whose hashes all end in `low`, so that they share a home
// bucket in a table of any size and pile up into the buckets after it.
std::vector<Board> keys_with_home(std::uint64_t low, std::size_t count) {
    std::vector<Board> keys;
    for (Board b = 1; keys.size() < count; ++b) {
        if ((TranspositionTable::hash(b) & 0xFFFF) == low) keys.push_back(b);
    }
    return keys;
}

// Every key of `keys` is found with the entry it was stored with.
void expect_entries(const TranspositionTable& tt, const std::vector<Board>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto entry = tt.find(keys[i]);
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(entry->value, entry_for(i).value) << i;
        EXPECT_EQ(entry->depth, entry_for(i).depth) << i;
    }
}

TEST(TranspositionTable, HashIsTheSplitMix64Finalizer) {
    EXPECT_EQ(TranspositionTable::hash(0), 0u);
    EXPECT_EQ(TranspositionTable::hash(1), 0x5692161d100b05e5ULL);
}

TEST(TranspositionTable, GrowsByDoublingAndKeepsEveryEntry) {
    TranspositionTable tt;
    constexpr std::uint64_t ROOM = 262'144;
    EXPECT_EQ(tt.capacity(), ROOM);
    std::vector<Board> keys;
    for (std::uint64_t i = 0; i < ROOM; ++i) {
        keys.push_back(key(i));
        tt.store(keys[i], entry_for(i));
    }
    EXPECT_EQ(tt.bucket_count(), TranspositionTable::INITIAL_BUCKETS);
    keys.push_back(key(ROOM));
    tt.store(keys[ROOM], entry_for(ROOM));
    EXPECT_EQ(tt.bucket_count(), 2 * TranspositionTable::INITIAL_BUCKETS);
    EXPECT_EQ(tt.capacity(), 2 * ROOM);
    EXPECT_EQ(tt.size(), ROOM + 1);
    expect_entries(tt, keys);
    EXPECT_FALSE(tt.find(key(ROOM + 1)));
}

// Keys crowding one home bucket spill into the buckets after it, wrapping
// from the last bucket to the first; each stays apart from its neighbours
// and from keys of the same high hash bits, and survives every move to a
// larger table.
TEST(TranspositionTable, CrowdedBucketsSpillOverAndSurviveGrowthAndReserve) {
    for (const std::uint64_t home : {std::uint64_t{0}, std::uint64_t{0xFFFF}}) {
        SCOPED_TRACE(home);
        TranspositionTable tt;
        std::vector<Board> keys = keys_with_home(home, 23);
        for (const Board b : keys_with_home((home + 1) & 0xFFFF, 7)) keys.push_back(b);
        for (std::size_t i = 0; i < keys.size(); ++i) tt.store(keys[i], entry_for(i));
        EXPECT_EQ(tt.size(), keys.size());
        expect_entries(tt, keys);
        // A board whose hash differs from a stored one only in its home bits,
        // homed in the bucket the crowd spills into.
        const std::uint64_t first = TranspositionTable::hash(keys[0]);
        const std::uint64_t twin = (first & ~std::uint64_t{0xFFFF}) | ((first + 1) & 0xFFFF);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ASSERT_NE(TranspositionTable::hash(keys[i]), twin);
        }
        EXPECT_EQ(tt.lookup(twin).depth, TranspositionTable::ABSENT);

        for (std::uint64_t i = 0; tt.bucket_count() == TranspositionTable::INITIAL_BUCKETS; ++i) {
            tt.store(key(1'000'000 + i), {1.0f, 0});
        }
        expect_entries(tt, keys);
        tt.reserve(3'500'000);
        EXPECT_EQ(tt.bucket_count(), std::size_t{1} << 20);
        expect_entries(tt, keys);
        EXPECT_EQ(tt.lookup(twin).depth, TranspositionTable::ABSENT);
    }
}

// insert() is store() for a key the table does not hold, spilling and
// growing alike; lookup() marks a key it does not hold as ABSENT.
TEST(TranspositionTable, InsertOfAnAbsentKeyIsStore) {
    TranspositionTable inserted, stored;
    std::vector<Board> keys = keys_with_home(0xFFFF, 12);
    for (std::uint64_t i = 0; i < 300'000; ++i) keys.push_back(key(i));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        inserted.insert(TranspositionTable::hash(keys[i]), entry_for(i));
        stored.store(keys[i], entry_for(i));
    }
    EXPECT_EQ(inserted.size(), stored.size());
    EXPECT_EQ(inserted.bucket_count(), stored.bucket_count());
    expect_entries(inserted, keys);
    EXPECT_EQ(inserted.lookup(TranspositionTable::hash(key(300'000))).depth,
              TranspositionTable::ABSENT);
}

TEST(TranspositionTable, ReserveSizesOnceAndNeverShrinks) {
    TranspositionTable tt;
    tt.reserve(1000);
    EXPECT_EQ(tt.bucket_count(), TranspositionTable::INITIAL_BUCKETS);
    tt.reserve(1'048'576);  // 2^18 buckets exactly
    EXPECT_EQ(tt.bucket_count(), std::size_t{1} << 18);
    tt.reserve(1'048'577);
    EXPECT_EQ(tt.bucket_count(), std::size_t{1} << 19);
    tt.reserve(10);
    EXPECT_EQ(tt.bucket_count(), std::size_t{1} << 19);
    tt.release_growth();
    EXPECT_EQ(tt.bucket_count(), TranspositionTable::INITIAL_BUCKETS);
    EXPECT_EQ(tt.size(), 0u);
}

TEST(TranspositionTable, StoreReplacesAndClearForgetsEvenAfterManyClears) {
    TranspositionTable tt;
    const std::vector<Board> crowd = keys_with_home(77, 12);
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(tt.size(), 0u);
        ASSERT_FALSE(tt.find(key(3)));
        ASSERT_FALSE(tt.find(crowd[11]));
        tt.store(key(3), {1.0f, 4});
        tt.store(key(3), {2.0f, 1});
        for (const Board b : crowd) tt.store(b, {0.5f, 0});
        tt.store(crowd[11], {0.25f, 9});
        ASSERT_EQ(tt.size(), 13u);
        ASSERT_EQ(tt.find(key(3))->value, 2.0f);
        ASSERT_EQ(tt.find(key(3))->depth, 1u);
        ASSERT_EQ(tt.find(crowd[11])->value, 0.25f);
        ASSERT_EQ(tt.find(crowd[11])->depth, 9u);
        tt.clear();
    }
}

}  // namespace
}  // namespace tessmarin
