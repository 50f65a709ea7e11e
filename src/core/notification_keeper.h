#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

namespace vantrel {

// How many notifications that offered actions are kept, and for how long at most.
struct KeepLimits {
    std::size_t most = 32;
    std::chrono::milliseconds longest = std::chrono::hours(12);
};

// The newest notifications that offered actions, each kept until the server
// says it closed, it has been kept for the longest time, or newer ones push it
// out. The server's word alone cannot be relied on: it may never come, or
// come before the notification knows its own id and go unheard.
class KeptNotices {
public:
    using Clock = std::chrono::steady_clock;

    explicit KeptNotices(KeepLimits limits) : limits_(limits) {}

    // Keeps `notice`; gives back those that leave to make room.
    std::vector<void*> keep(void* notice, Clock::time_point now);
    // Whether `notice` was still kept; it is not any more.
    bool forget(void* notice);
    // Gives back those kept for the longest time or longer at `now`.
    std::vector<void*> leave_expired(Clock::time_point now);
    std::vector<void*> leave_all();

    const KeepLimits& limits() const { return limits_; }

private:
    struct Kept {
        void* notice;
        Clock::time_point since;
    };

    KeepLimits limits_;
    std::deque<Kept> kept_;  // oldest first
};

}  // namespace vantrel
