#pragma once

#include "notification_service.h"
#include "result.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::string_view kNotificationBusy = "A previous notification is still waiting for the operating system";
inline constexpr std::string_view kNotificationThreadName = "list-notification";
inline constexpr std::chrono::seconds kNotificationAnswerWait{8};

// Admits one delivery at a time. Taken by the request that starts a delivery
// and released only by that delivery's thread once the desktop has answered,
// so a request that stopped waiting keeps later ones out until then.
class NotificationGate {
public:
    bool try_take() { return !taken_.exchange(true, std::memory_order_acq_rel); }
    void release() { taken_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> taken_{false};
};

// The gate every notification of this process goes through.
NotificationGate& process_notification_gate();

// Takes the gate, hands the notification to the service on a detached thread
// named "list-notification" and waits at most `answer_wait` for its outcome.
// The gate must outlive the thread; the service is shared with it.
Status deliver_notification(NotificationGate& gate, std::shared_ptr<NotificationService> service, Notice notice,
                            std::chrono::milliseconds answer_wait);

}  // namespace vantrel
