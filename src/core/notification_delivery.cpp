#include "notification_delivery.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vantrel {

namespace {

constexpr std::string_view kUnacknowledged = "The operating system did not acknowledge the notification: ";

// Room for one outcome, shared by the waiting request and the delivery thread.
// The thread frees the gate under the channel's lock, so whoever sees the
// outcome (or the thread's end) also sees the gate free again.
class OutcomeChannel {
public:
    void put(Status outcome, NotificationGate& gate) {
        {
            std::lock_guard lock(mutex_);
            outcome_ = std::move(outcome);
            gate.release();
        }
        changed_.notify_all();
    }

    void close_without_outcome(NotificationGate& gate) {
        {
            std::lock_guard lock(mutex_);
            sender_closed_ = true;
            gate.release();
        }
        changed_.notify_all();
    }

    Status wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return outcome_.has_value() || sender_closed_; })) {
            return fail(std::string(kUnacknowledged) + "timed out waiting on channel");
        }
        if (outcome_) return *outcome_;
        return fail(std::string(kUnacknowledged) + "channel is empty and sending half is closed");
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Status> outcome_;
    bool sender_closed_ = false;
};

void name_this_thread() {
    // Linux keeps at most 15 bytes of a thread's name.
    const std::string name(kNotificationThreadName.substr(0, 15));
    pthread_setname_np(pthread_self(), name.c_str());
}

void deliver(const std::shared_ptr<OutcomeChannel>& channel, NotificationGate& gate, NotificationService& service,
             const Notice& notice) {
    name_this_thread();
    try {
        channel->put(service.show(notice), gate);
        return;
    } catch (const std::exception& e) {
        std::cerr << "vantrel: the notification delivery ended without an answer: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "vantrel: the notification delivery ended without an answer\n";
    }
    channel->close_without_outcome(gate);
}

}  // namespace

NotificationGate& process_notification_gate() {
    static NotificationGate gate;
    return gate;
}

Status deliver_notification(NotificationGate& gate, std::shared_ptr<NotificationService> service, Notice notice,
                            std::chrono::milliseconds answer_wait) {
    if (!gate.try_take()) return fail(std::string(kNotificationBusy));
    auto channel = std::make_shared<OutcomeChannel>();
    std::thread worker;
    try {
        worker = std::thread([channel, &gate, service = std::move(service), notice = std::move(notice)] {
            deliver(channel, gate, *service, notice);
        });
    } catch (const std::system_error& e) {
        gate.release();
        return fail("Could not start notification delivery: " + e.code().message());
    }
    // Nobody joins it: after a time-out it lives on until the desktop answers.
    worker.detach();
    return channel->wait(answer_wait);
}

}  // namespace vantrel
