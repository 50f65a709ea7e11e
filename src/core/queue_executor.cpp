/*
 * Hands work from posting threads to the one calling run_until, through a queue guarded by one
 * mutex.
 */
#include "queue_executor.h"

namespace vantrel {

void QueueExecutor::post_to_main(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

bool QueueExecutor::run_until(const std::function<bool()>& finished, std::chrono::milliseconds idle_limit) {
    const auto has_work = [this] { return !queue_.empty(); };
    while (!finished()) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            // The longest limit gets a plain wait: wait_for adds its limit to the current time,
            // which would overflow here.
            if (idle_limit == std::chrono::milliseconds::max()) {
                wake_.wait(lock, has_work);
            } else if (!wake_.wait_for(lock, idle_limit, has_work)) {
                return false;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run with the lock released, so the work may itself call post_to_main without
        // deadlocking.
        work();
    }
    return true;
}

}  // namespace vantrel
