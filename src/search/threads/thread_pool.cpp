/*
 * Hands one job at a time to waiting helper threads through state guarded by a single mutex. The
 * caller posts the job under a new number, wakes the helpers, does its own share as thread 0, then
 * sleeps until the running count reaches zero. Jobs must not overlap: a second post would
 * overwrite the first one's pointers and count.
 */
#include "search/threads/thread_pool.h"

#include <cstring>
#include <string>
#include <system_error>

namespace tessmarin {

Expected<std::unique_ptr<ThreadPool>, ModeError> ThreadPool::start(unsigned helpers) {
    using Result = Expected<std::unique_ptr<ThreadPool>, ModeError>;
    std::unique_ptr<ThreadPool> pool(new ThreadPool());
    pool->helpers_.reserve(helpers);
    for (unsigned t = 1; t <= helpers; ++t) {
        try {
            // The captured address stays valid when the unique_ptr is moved out to the caller.
            pool->helpers_.emplace_back([raw = pool.get(), t] { raw->serve(t); });
        } catch (const std::system_error& e) {
            // The pool's destructor stops and joins the threads already started.
            const int code = e.code().value();
            return Result::failure(
                PlainError{std::string(error_kind_name(code)),
                           "cannot start search thread " + std::to_string(t + 1) + " of " +
                               std::to_string(helpers + 1) + ": " + std::strerror(code)});
        }
    }
    return pool;
}

ThreadPool::~ThreadPool() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    start_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void ThreadPool::run_erased(void* job, Call call) {
    {
        const std::lock_guard lock(mutex_);
        job_ = job;
        call_ = call;
        // With no helpers this is 0, so the wait below returns at once.
        running_ = static_cast<unsigned>(helpers_.size());
        ++job_number_;
    }
    start_.notify_all();
    call(job, 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
}

void ThreadPool::serve(unsigned thread) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
        // A helper that arrives after the notify still sees the changed number and takes the job.
        start_.wait(lock, [&] { return closing_ || job_number_ != seen; });
        if (closing_) return;
        seen = job_number_;
        void* const job = job_;
        const Call call = call_;
        lock.unlock();
        call(job, thread);
        lock.lock();
        if (--running_ == 0) done_.notify_one();
    }
}

}  // namespace tessmarin
