#include "search/threads/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "search/search.h"

namespace tessmarin {
namespace {

// Every job runs once on each thread, the caller being thread 0, and returns
// only when all of them are done; the threads serve job after job.
TEST(ThreadPool, RunsEachJobOnceOnEveryThread) {
    auto started = ThreadPool::start(3);
    ASSERT_TRUE(started);
    ThreadPool& pool = *started.value();
    ASSERT_EQ(pool.threads(), 4u);
    std::vector<std::atomic<int>> calls(4);
    std::vector<int> seen_after(1000);
    for (std::size_t job_number = 0; job_number < 1000; ++job_number) {
        auto job = [&](unsigned thread) { calls[thread].fetch_add(1); };
        pool.run(job);
        seen_after[job_number] = calls[0] + calls[1] + calls[2] + calls[3];
    }
    for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(calls[t], 1000) << t;
    for (std::size_t job_number = 0; job_number < 1000; ++job_number) {
        ASSERT_EQ(seen_after[job_number], 4 * static_cast<int>(job_number + 1)) << job_number;
    }
}

TEST(ThreadCount, ParsesUpTo256AndZeroMeansOnePerCore) {
    EXPECT_EQ(parse_thread_count("0"), 0u);
    EXPECT_EQ(parse_thread_count("+8"), 8u);
    EXPECT_EQ(parse_thread_count("256"), 256u);
    for (const char* bad : {"257", "-1", "", "2.0", "two", " 2"}) {
        EXPECT_FALSE(parse_thread_count(bad)) << bad;
    }
    EXPECT_EQ(search_threads(0), available_cores());
    EXPECT_EQ(search_threads(3), 3u);
    EXPECT_GE(available_cores(), 1u);
}

}  // namespace
}  // namespace tessmarin
