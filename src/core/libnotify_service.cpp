#include "libnotify_service.h"

#include "app_identity.h"

#include <libnotify/notify.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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

// The notifications kept for their actions, shared by the service, the
// notifications themselves and the timers that let them go.
class Keeper : public std::enable_shared_from_this<Keeper> {
public:
    explicit Keeper(KeepLimits limits) : kept_(limits) {}

    // Keeps it until it closes, it has been kept for the longest time, or newer ones push it out.
    void keep(NotifyNotification* notification);
    void forget(NotifyNotification* notification);
    void let_expired_go();
    void let_all_go();

private:
    std::mutex mutex_;
    KeptNotices kept_;
};

// What a notification with actions carries until it is finalized: the task
// it was shown for, where the person's choice goes, and who keeps it.
struct Offered {
    std::shared_ptr<NotificationActions> actions;
    std::string todo_id;
    std::shared_ptr<Keeper> keeper;
    // Let go: a choice that was still on its way is dropped.
    std::atomic<bool> gone{false};
};

void delete_offered(gpointer data) { delete static_cast<Offered*>(data); }

Offered* offered_of(gpointer notification) { return static_cast<Offered*>(g_object_get_data(G_OBJECT(notification), kOffered)); }

// The last reference goes on GLib's default main context, which delivers the
// notification's signals: never while one of them is being handed out.
void let_go(void* notification) {
    offered_of(notification)->gone = true;
    g_main_context_invoke(nullptr, +[](gpointer data) {
        g_object_unref(data);
        return G_SOURCE_REMOVE;
    }, notification);
}

void let_go(const std::vector<void*>& notifications) {
    for (void* notification : notifications) let_go(notification);
}

// Lets go of what has been kept for the longest time once `after` has passed.
void let_expired_go_later(const std::shared_ptr<Keeper>& keeper, std::chrono::milliseconds after) {
    const auto due = std::chrono::ceil<std::chrono::milliseconds>(after).count();
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::min<long long>(due, G_MAXUINT)),
                       +[](gpointer data) {
                           (*static_cast<std::shared_ptr<Keeper>*>(data))->let_expired_go();
                           return G_SOURCE_REMOVE;
                       },
                       new std::shared_ptr<Keeper>(keeper),
                       +[](gpointer data) { delete static_cast<std::shared_ptr<Keeper>*>(data); });
}

void Keeper::keep(NotifyNotification* notification) {
    g_object_ref(notification);
    std::vector<void*> leaving;
    {
        std::lock_guard lock(mutex_);
        leaving = kept_.keep(notification, KeptNotices::Clock::now());
    }
    let_go(leaving);
    let_expired_go_later(shared_from_this(), kept_.limits().longest);
}

void Keeper::forget(NotifyNotification* notification) {
    bool was_kept = false;
    {
        std::lock_guard lock(mutex_);
        was_kept = kept_.forget(notification);
    }
    if (was_kept) let_go(notification);
}

void Keeper::let_expired_go() {
    std::vector<void*> leaving;
    {
        std::lock_guard lock(mutex_);
        leaving = kept_.leave_expired(KeptNotices::Clock::now());
    }
    let_go(leaving);
}

void Keeper::let_all_go() {
    std::vector<void*> leaving;
    {
        std::lock_guard lock(mutex_);
        leaving = kept_.leave_all();
    }
    let_go(leaving);
}

void choose(NotifyNotification* notification, gpointer data, NoticeAction action) {
    const auto* offered = static_cast<const Offered*>(data);
    if (offered->gone) return;
    const char* token = notify_notification_get_activation_token(notification);
    offered->actions->chosen({action, offered->todo_id, token ? token : ""});
}

void complete_cb(NotifyNotification* notification, char*, gpointer data) {
    choose(notification, data, NoticeAction::complete);
}

void open_cb(NotifyNotification* notification, char*, gpointer data) { choose(notification, data, NoticeAction::open); }

// Nothing can be chosen on a closed notification any more.
void closed_cb(NotifyNotification* notification, gpointer data) { static_cast<Offered*>(data)->keeper->forget(notification); }

// libnotify delivers actions only to a notification that is still alive, so
// the keeper holds a reference of its own.
void offer_actions(NotifyNotification* notification, std::shared_ptr<NotificationActions> actions, std::string todo_id,
                   const std::shared_ptr<Keeper>& keeper) {
    // The notification owns what its actions read; it goes when the notification does.
    auto* offered = new Offered{std::move(actions), std::move(todo_id), keeper};
    g_object_set_data_full(G_OBJECT(notification), kOffered, offered, delete_offered);
    notify_notification_add_action(notification, "complete", "Complete", complete_cb, offered, nullptr);
    notify_notification_add_action(notification, "open", "Open", open_cb, offered, nullptr);
    g_signal_connect(notification, "closed", G_CALLBACK(closed_cb), offered);
    keeper->keep(notification);
}

class LibnotifyService final : public NotificationService {
public:
    LibnotifyService(std::shared_ptr<NotificationActions> actions, KeepLimits limits)
        : actions_(std::move(actions)), keeper_(std::make_shared<Keeper>(limits)) {}
    ~LibnotifyService() override { keeper_->let_all_go(); }
    LibnotifyService(const LibnotifyService&) = delete;
    LibnotifyService& operator=(const LibnotifyService&) = delete;

    Status show(const Notice& notice) override {
        if (!library_started()) return fail("Could not send the notification: the notification library did not start");

        const ServerCaps caps = server_caps();
        const std::string sent_body = caps.body_markup ? shown_as_received(notice.body) : notice.body;
        NotifyNotification* notification = notify_notification_new(notice.title.c_str(), sent_body.c_str(), nullptr);
        const std::string desktop_entry(kApplicationId);
        notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
        const bool with_actions = actions_ && notice.todo_id && caps.actions;
        // Offered before showing: the server may answer with "closed" before show returns.
        if (with_actions) offer_actions(notification, actions_, *notice.todo_id, keeper_);
        GError* error = nullptr;
        const bool shown = notify_notification_show(notification, &error) != FALSE;
        // A notification that was not shown never closes.
        if (!shown && with_actions) keeper_->forget(notification);
        g_object_unref(notification);
        if (shown) return corvane::ok();
        std::string text = error ? error->message : "the notification server gave no reason";
        if (error) g_error_free(error);
        return fail("Could not send the notification: " + text);
    }

private:
    std::shared_ptr<NotificationActions> actions_;
    std::shared_ptr<Keeper> keeper_;
};

}  // namespace

std::shared_ptr<NotificationService> libnotify_service(std::shared_ptr<NotificationActions> actions, KeepLimits limits) {
    return std::make_shared<LibnotifyService>(std::move(actions), limits);
}

}  // namespace vantrel
