#pragma once

#include "dispatcher.h"
#include "work_pools.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vantrel {

// An executor without a GUI main loop: whoever calls run_until is the main
// thread, and work posted to it waits in a queue until then.
class QueueExecutor final : public Executor {
public:
    void post_to_main(std::function<void()> work) override;
    bool run(Runs kind, std::function<void()> work) override { return pools_.run(kind, std::move(work)); }

    // Runs posted work on the calling thread until `finished` holds. False when
    // nothing was posted for `idle_limit`.
    bool run_until(const std::function<bool()>& finished,
                   std::chrono::milliseconds idle_limit = std::chrono::milliseconds::max());

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    WorkPools pools_;
};

}  // namespace vantrel
