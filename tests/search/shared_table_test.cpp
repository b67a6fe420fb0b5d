#include "search/tables/shared_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tessmarin {
namespace {

using Entry = SharedTable::Entry;

// Hashes that share one pair of buckets in a table of any size (bits 1 to 15
// equal), half of them homed in each bucket of the pair (bit 0).
std::vector<std::uint64_t> hashes_in_one_pair(std::size_t count) {
    std::vector<std::uint64_t> hashes;
    for (Board b = 1; hashes.size() < count; ++b) {
        const std::uint64_t h = board_hash(b);
        if ((h & 0xFFFE) == 0x1234) hashes.push_back(h);
    }
    return hashes;
}

// The entry a test stores for a hash: its value and depth follow from it.
Entry entry_of(std::uint64_t hash) {
    return {static_cast<float>(hash >> 40), static_cast<std::uint8_t>(hash % 11)};
}

void expect_entry(const SharedTable& table, std::uint64_t hash) {
    const Entry entry = table.lookup(hash);
    EXPECT_EQ(entry.value, entry_of(hash).value) << std::hex << hash;
    EXPECT_EQ(entry.depth, entry_of(hash).depth) << std::hex << hash;
}

TEST(SharedTable, StoresReplacesAndForgetsEvenAcrossManyGenerations) {
    SharedTable table;
    const std::vector<std::uint64_t> pair = hashes_in_one_pair(10);
    // 2,100 iterations pass the 2,047 generations a stamp can tell apart.
    for (int iteration = 0; iteration < 2100; ++iteration) {
        SCOPED_TRACE(iteration);
        for (const std::uint64_t h : pair) ASSERT_EQ(table.lookup(h).depth, SharedTable::ABSENT);
        for (const std::uint64_t h : pair) ASSERT_TRUE(table.store_hashed(h, entry_of(h)));
        for (const std::uint64_t h : pair) expect_entry(table, h);
        ASSERT_FALSE(table.store_hashed(pair[3], {2.5f, 1}));
        ASSERT_EQ(table.lookup(pair[3]).value, 2.5f);
        ASSERT_EQ(table.lookup(pair[3]).depth, 1u);
        table.clear();
    }
}

TEST(SharedTable, AFullPairGivesUpItsEntryWithTheHighestDepth) {
    SharedTable table;
    const std::vector<std::uint64_t> hashes = hashes_in_one_pair(11);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(
            table.store_hashed(hashes[i], {static_cast<float>(i), static_cast<std::uint8_t>(i)}));
    }
    EXPECT_FALSE(table.store_hashed(hashes[10], {10.0f, 2}));
    EXPECT_EQ(table.lookup(hashes[9]).depth, SharedTable::ABSENT);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(table.lookup(hashes[i]).value, static_cast<float>(i));
    EXPECT_EQ(table.lookup(hashes[10]).value, 10.0f);
}

TEST(SharedTable, ReserveGrowsEmptyAndReleaseShrinks) {
    SharedTable table;
    const std::uint64_t h = hashes_in_one_pair(1)[0];
    table.store_hashed(h, entry_of(h));
    table.reserve(1000);
    EXPECT_EQ(table.bucket_count(), SharedTable::INITIAL_BUCKETS);
    expect_entry(table, h);
    table.reserve(1'048'577);
    EXPECT_EQ(table.bucket_count(), std::size_t{1} << 19);
    EXPECT_EQ(table.lookup(h).depth, SharedTable::ABSENT);
    table.store_hashed(h, entry_of(h));
    expect_entry(table, h);
    table.release_growth();
    EXPECT_EQ(table.bucket_count(), SharedTable::INITIAL_BUCKETS);
    EXPECT_EQ(table.lookup(h).depth, SharedTable::ABSENT);
}

// Threads store and look up keys crowded into a few buckets at once, so that
// their writes meet in the same slots. Whatever a lookup finds must be the
// entry of the key it asked for: a race may lose entries, never mix them up.
TEST(SharedTable, RacingThreadsNeverTakeOneKeysEntryForAnother) {
    SharedTable table;
    const std::vector<std::uint64_t> crowd = hashes_in_one_pair(40);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0), found(4, 0);
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (unsigned round = 0; round < 20000; ++round) {
                const std::uint64_t h = crowd[(round * 7 + t * 13) % crowd.size()];
                if (round % 3 == 0) table.store_hashed(h, entry_of(h));
                const Entry entry = table.lookup(h);
                if (entry.depth == SharedTable::ABSENT) continue;
                ++found[t];
                if (entry.value != entry_of(h).value || entry.depth != entry_of(h).depth)
                    ++wrong[t];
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
