#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

// A pool that starts a thread only when every existing one is busy, up to a
// limit; queued work waits for the next free thread, up to a limit of its own.
// The destructor lets the queued work finish and joins.
class ThreadPool {
public:
    ThreadPool(std::size_t max_threads, std::size_t max_queued);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False, and the work is dropped, when every thread is busy and the queue is full.
    [[nodiscard]] bool submit(std::function<void()> work);

private:
    void worker_loop();

    const std::size_t max_threads_;
    const std::size_t max_queued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace vantrel
