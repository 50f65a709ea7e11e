#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace devservice {

// Wall-clock time that tests may move forward (expiring sign-in codes, passing deadlines).
class Clock {
public:
    std::int64_t now_ms() const {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + offset_ms_.load();
    }
    void advance(std::int64_t ms) { offset_ms_ += ms; }

private:
    std::atomic<std::int64_t> offset_ms_{0};
};

}  // namespace devservice
