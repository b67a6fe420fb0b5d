#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// Helper threads that join the calling thread on one job at a time, started
// once and kept until the pool is destroyed, so that a search starts no
// thread. The threads wait on a condition variable between jobs; a job's own
// work takes no lock.
class ThreadPool {
  public:
    // A pool of `helpers` threads. Fails, with every thread it started
    // stopped again, when the system refuses a thread.
    static Expected<std::unique_ptr<ThreadPool>, ModeError> start(unsigned helpers);

    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Threads that take part in a job: the helpers and the calling thread.
    unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

    // Runs job(t) on each thread t: the calling thread is 0, the helpers
    // 1 to threads() - 1. Returns once every call has returned.
    //
    // Memory order: everything the caller wrote before run happens-before
    // every call of job starts, and everything every call wrote
    // happens-before run returns (the pool's mutex is taken on both sides of
    // each call). So a job may read plain data the caller prepared, and the
    // caller may read plain data the calls left, with no further
    // synchronisation.
    template <typename Job>
    void run(Job& job) {
        run_erased(&job, [](void* data, unsigned thread) { (*static_cast<Job*>(data))(thread); });
    }

  private:
    using Call = void (*)(void* job, unsigned thread);

    ThreadPool() = default;
    void run_erased(void* job, Call call);
    void serve(unsigned thread);

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable start_;  // a job was posted, or the pool closes
    std::condition_variable done_;   // the last helper finished the job
    std::uint64_t job_number_ = 0;   // counts the jobs posted
    void* job_ = nullptr;
    Call call_ = nullptr;
    unsigned running_ = 0;  // helpers still on the current job
    bool closing_ = false;
};

}  // namespace tessmarin
