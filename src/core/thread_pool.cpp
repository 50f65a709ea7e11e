/*
 * Runs queued work on threads started on demand. submit and worker_loop share the queue, the idle
 * count and the stop flag under one mutex, which is released while the work itself runs.
 */
#include "thread_pool.h"

namespace vantrel {

ThreadPool::ThreadPool(std::size_t max_threads, std::size_t max_queued)
    : max_threads_(max_threads == 0 ? 1 : max_threads), max_queued_(max_queued) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool ThreadPool::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // Queued items already lay claim to idle threads: with 2 idle and 2 queued, a third item
        // needs a new thread.
        const bool thread_free = idle_ > queue_.size() || threads_.size() < max_threads_;
        if (!thread_free && queue_.size() >= max_queued_) return false;
        queue_.push_back(std::move(work));
        if (idle_ < queue_.size() && threads_.size() < max_threads_) {
            threads_.emplace_back([this] { worker_loop(); });
        }
    }
    wake_.notify_one();
    return true;
}

void ThreadPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        // The wait ends with an empty queue only when stopping, so work queued earlier still runs.
        if (queue_.empty()) return;
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace vantrel
