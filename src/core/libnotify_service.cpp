#include "libnotify_service.h"

#include "app_identity.h"

#include <libnotify/notify.h>

#include <mutex>

namespace vantrel {

namespace {

constexpr const char* kApplicationName = "Vantrel";

// Whether the server reads the body as markup: then `<`, `>` and `&` in a
// title someone else gave a shared task would be drawn as markup, not shown.
bool reads_body_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap; cap = cap->next) {
        if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(caps, g_free);
    return markup;
}

std::string shown_as_received(const std::string& body) {
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string text = escaped;
    g_free(escaped);
    return text;
}

class LibnotifyService final : public NotificationService {
public:
    Status show(const std::string& title, const std::string& body) override {
        // notify_init is not safe to call from two threads at once.
        std::call_once(initialised_, [this] { started_ = notify_init(kApplicationName) != FALSE; });
        if (!started_) return fail("Could not send the notification: the notification library did not start");

        const std::string sent_body = reads_body_markup() ? shown_as_received(body) : body;
        NotifyNotification* notification = notify_notification_new(title.c_str(), sent_body.c_str(), nullptr);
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
