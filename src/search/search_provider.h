#pragma once

#include "sign_in_check.h"
#include "snapshot_watch.h"

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <vector>

namespace vantrel::search {

inline constexpr const char* kProviderBusName = "app.pellory.list.SearchProvider";
inline constexpr const char* kProviderObjectPath = "/app/pellory/list/SearchProvider";

// The desktop shell's search provider interface over the window's snapshot.
// Every call runs on the main context; the keyring is asked on a thread of
// its own, so that a keyring that does not answer holds up nothing else.
class SearchProvider {
public:
    explicit SearchProvider(std::filesystem::path config_folder);
    ~SearchProvider();
    SearchProvider(const SearchProvider&) = delete;
    SearchProvider& operator=(const SearchProvider&) = delete;

    // Exports the interface on `bus`; false when that fails.
    bool export_on(GDBusConnection* bus);
    // Called at every method call, as a sign of use.
    void on_call(std::function<void()> called) { called_ = std::move(called); }

private:
    // Runs `then` with the tasks to offer (none when there is no snapshot to
    // show or the configuration is signed out). A `fresh` question asks the
    // keyring again; otherwise its last answer stands while neither the
    // settings file nor the snapshot changed.
    void with_tasks(bool fresh, std::function<void(const TaskIndex*)> then);
    // Reads the sign-in on a thread of its own, cut short after a while, and
    // then answers the questions that waited for it.
    void ask_keyring();
    void run_waiting();

    static void method_cb(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    void handle(GDBusConnection* bus, const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);

    std::filesystem::path settings_path_;
    corvane::SettingsFile settings_;
    SnapshotWatch snapshot_;

    struct Stamps {
        FileStamp settings;
        FileStamp snapshot;
        bool operator==(const Stamps&) const = default;
    };
    Stamps stamps() const;
    // The last answer the keyring gave, and what the files were when it was asked.
    std::optional<bool> signed_in_;
    Stamps asked_at_;
    // The questions waiting for the keyring's answer; one reading at a time.
    std::vector<std::function<void()>> waiting_;
    bool asking_ = false;
    GCancellable* stop_ = g_cancellable_new();

    GDBusNodeInfo* node_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    std::function<void()> called_;
};

}  // namespace vantrel::search
