#include "libnotify_service.h"

#include "build_record.h"

#include <libnotify/notify.h>

#include <mutex>

namespace vantrel {

namespace {

constexpr const char* kApplicationName = "Vantrel";

class LibnotifyService final : public NotificationService {
public:
    Status show(const std::string& title, const std::string& body) override {
        // notify_init is not safe to call from two threads at once.
        std::call_once(initialised_, [this] { started_ = notify_init(kApplicationName) != FALSE; });
        if (!started_) return fail("Could not send the notification: the notification library did not start");

        NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        const std::string desktop_entry(kApplicationId);
        notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
        GError* error = nullptr;
        const bool shown = notify_notification_show(notification, &error) != FALSE;
        g_object_unref(notification);
        if (shown) return corvane::ok();
        std::string text = error ? error->message : "the notification server gave no reason";
        if (error) g_error_free(error);
        return fail("Could not send the notification: " + text);
    }

private:
    std::once_flag initialised_;
    bool started_ = false;
};

}  // namespace

std::shared_ptr<NotificationService> libnotify_service() {
    static const auto service = std::make_shared<LibnotifyService>();
    return service;
}

}  // namespace vantrel
