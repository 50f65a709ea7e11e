#include "libnotify_service.h"

#include "app_identity.h"

#include <libnotify/notify.h>

#include <mutex>

namespace vantrel {

namespace {

constexpr const char* kApplicationName = "Vantrel";
constexpr const char* kOffered = "vantrel-offered";

// notify_init is not safe to call from two threads at once, and is needed once a process.
bool library_started() {
    static std::once_flag initialised;
    static bool started = false;
    std::call_once(initialised, [] { started = notify_init(kApplicationName) != FALSE; });
    return started;
}

struct ServerCaps {
    // The server reads the body as markup: then `<`, `>` and `&` in a title
    // someone else gave a shared task would be drawn as markup, not shown.
    bool body_markup = false;
    bool actions = false;
};

ServerCaps server_caps() {
    GList* caps = notify_get_server_caps();
    ServerCaps found;
    for (GList* cap = caps; cap; cap = cap->next) {
        const auto* name = static_cast<const char*>(cap->data);
        if (g_strcmp0(name, "body-markup") == 0) found.body_markup = true;
        if (g_strcmp0(name, "actions") == 0) found.actions = true;
    }
    g_list_free_full(caps, g_free);
    return found;
}

std::string shown_as_received(const std::string& body) {
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string text = escaped;
    g_free(escaped);
    return text;
}

// What a notification with actions carries until it is finalized: the task
// it was shown for, and where the person's choice goes.
struct Offered {
    std::shared_ptr<NotificationActions> actions;
    std::string todo_id;
};

void delete_offered(gpointer data) { delete static_cast<Offered*>(data); }

void choose(NotifyNotification* notification, gpointer data, NoticeAction action) {
    const auto* offered = static_cast<const Offered*>(data);
    const char* token = notify_notification_get_activation_token(notification);
    offered->actions->chosen({action, offered->todo_id, token ? token : ""});
}

void complete_cb(NotifyNotification* notification, char*, gpointer data) {
    choose(notification, data, NoticeAction::complete);
}

void open_cb(NotifyNotification* notification, char*, gpointer data) { choose(notification, data, NoticeAction::open); }

// Drops the reference taken when the actions were offered: nothing can be chosen any more.
void closed_cb(NotifyNotification* notification, gpointer) { g_object_unref(notification); }

// Takes a reference of its own that only the server's "closed" gives back:
// libnotify delivers actions only to a notification that is still alive.
void offer_actions(NotifyNotification* notification, std::shared_ptr<NotificationActions> actions, std::string todo_id) {
    // The notification owns what its actions read; it goes when the notification does.
    auto* offered = new Offered{std::move(actions), std::move(todo_id)};
    g_object_set_data_full(G_OBJECT(notification), kOffered, offered, delete_offered);
    notify_notification_add_action(notification, "complete", "Complete", complete_cb, offered, nullptr);
    notify_notification_add_action(notification, "open", "Open", open_cb, offered, nullptr);
    g_signal_connect(notification, "closed", G_CALLBACK(closed_cb), nullptr);
    g_object_ref(notification);
}

class LibnotifyService final : public NotificationService {
public:
    explicit LibnotifyService(std::shared_ptr<NotificationActions> actions) : actions_(std::move(actions)) {}

    Status show(const Notice& notice) override {
        if (!library_started()) return fail("Could not send the notification: the notification library did not start");

        const ServerCaps caps = server_caps();
        const std::string sent_body = caps.body_markup ? shown_as_received(notice.body) : notice.body;
        NotifyNotification* notification = notify_notification_new(notice.title.c_str(), sent_body.c_str(), nullptr);
        const std::string desktop_entry(kApplicationId);
        notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
        const bool with_actions = actions_ && notice.todo_id && caps.actions;
        // Offered before showing: the server may answer with "closed" before show returns.
        if (with_actions) offer_actions(notification, actions_, *notice.todo_id);
        GError* error = nullptr;
        const bool shown = notify_notification_show(notification, &error) != FALSE;
        // A notification that was not shown never closes: give back the reference kept for that.
        if (!shown && with_actions) g_object_unref(notification);
        g_object_unref(notification);
        if (shown) return corvane::ok();
        std::string text = error ? error->message : "the notification server gave no reason";
        if (error) g_error_free(error);
        return fail("Could not send the notification: " + text);
    }

private:
    std::shared_ptr<NotificationActions> actions_;
};

}  // namespace

std::shared_ptr<NotificationService> libnotify_service(std::shared_ptr<NotificationActions> actions) {
    return std::make_shared<LibnotifyService>(std::move(actions));
}

}  // namespace vantrel
