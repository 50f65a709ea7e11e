// The desktop shell's search over the tasks of the window's offline
// snapshot. The session bus starts it when the shell first asks; it ends
// after a while without questions, or when it loses its name.
#include "search_provider.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

namespace {

using vantrel::search::SearchProvider;

// The shell asks on every key press; a while after the last, the search is over.
constexpr guint kIdleSeconds = 30;

struct Service {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    SearchProvider* provider = nullptr;
    guint idle = 0;
    int status = 0;

    void quit(int with) {
        status = with;
        g_main_loop_quit(loop);
    }

    void rearm() {
        if (idle) g_source_remove(idle);
        idle = g_timeout_add_seconds(
            kIdleSeconds,
            +[](gpointer self) -> gboolean {
                auto* running = static_cast<Service*>(self);
                running->idle = 0;
                running->quit(0);
                return G_SOURCE_REMOVE;
            },
            this);
    }
};

}  // namespace

int main() {
    const std::optional<std::filesystem::path> folder = vantrel::search::app_config_folder();
    if (!folder) {
        std::fprintf(stderr, "vantrel-search-provider: no home folder is known for this user\n");
        return 1;
    }
    Service service;
    SearchProvider provider(*folder);
    service.provider = &provider;
    provider.on_call([&service] { service.rearm(); });
    service.rearm();
    // Ended by the session (or by the bus closing, which GLib turns into this signal): end cleanly.
    const guint terminated = g_unix_signal_add(
        SIGTERM,
        +[](gpointer self) -> gboolean {
            static_cast<Service*>(self)->quit(0);
            return G_SOURCE_CONTINUE;
        },
        &service);

    const guint owner = g_bus_own_name(
        G_BUS_TYPE_SESSION, vantrel::search::kProviderBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        +[](GDBusConnection* bus, const gchar*, gpointer self) {
            auto* running = static_cast<Service*>(self);
            if (!running->provider->export_on(bus)) {
                std::fprintf(stderr, "vantrel-search-provider: could not offer its interface on the session bus\n");
                running->quit(1);
            }
        },
        nullptr,
        +[](GDBusConnection* bus, const gchar* name, gpointer self) {
            // Without a bus nobody can ask; on a bus that is still there, another provider answers.
            const bool taken = bus && !g_dbus_connection_is_closed(bus);
            if (taken) std::fprintf(stderr, "vantrel-search-provider: %s is already taken\n", name);
            static_cast<Service*>(self)->quit(bus ? 0 : 1);
        },
        &service, nullptr);
    g_main_loop_run(service.loop);
    g_bus_unown_name(owner);
    g_source_remove(terminated);
    if (service.idle) g_source_remove(service.idle);
    g_main_loop_unref(service.loop);
    return service.status;
}
