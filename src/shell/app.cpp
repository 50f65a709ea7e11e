#include "app.h"

#include "app_bus.h"
#include "app_commands.h"
#include "build_facts.h"
#include "caption.h"
#include "command_table.h"
#include "gtk_caption.h"
#include "gtk_executor.h"
#include "gtk_host.h"
#include "libnotify_service.h"
#include "main_window.h"
#include "notification_actions_gtk.h"
#include "startup.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <span>
#include <string>

namespace vantrel {

namespace {

constexpr int kStartFailure = 101;

int start_failure(const std::string& cause) {
    std::cerr << "error while running " << kProductName << ": " << cause << '\n';
    return kStartFailure;
}

// Ends the program without waiting for workers, which may still wait on the
// network, a dialog or the sign-in listener: nothing is saved at exit.
[[noreturn]] void end_program() {
    std::fflush(nullptr);
    std::_Exit(0);
}

std::string display_failure() {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    std::string cause = "cannot open display";
    if (display && *display) {
        cause += std::string(" ") + display;
    } else if (wayland && *wayland) {
        cause += std::string(" ") + wayland;
    }
    return cause;
}

}  // namespace

int run_app(int argc, char** argv) {
    const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
    if (asks_for_version(args)) {
        std::cout << version_line() << std::flush;
        return 0;
    }
    const bool automation = asks_for_automation(args);
    const LaunchRequest launch = launch_request(args);
    AppState state(this_build());

    // The desktop matches the window to its entry, app.pellory.list.desktop, by
    // this name: WM_CLASS on X11, the app id on Wayland; notifications too.
    const std::string desktop_id(kApplicationId);
    g_set_prgname(desktop_id.c_str());
    if (!gtk_init_check(&argc, &argv)) return start_failure(display_failure());
    gdk_set_program_class(desktop_id.c_str());
    g_set_application_name(std::string(kProductName).c_str());

    const Json settings = state.settings.read();
    const bool keep_running = keeps_running_when_closed(settings);

    // The app's name is held before its window shows. A launch that finds it
    // held by a process kept running leaves the window to that process;
    // otherwise the launch is a process of its own, as without the setting.
    auto bus = AppBus::connect();
    if (!bus) std::cerr << "vantrel: " << bus.error() << "; another launch will not find this window\n";
    if (bus && !(*bus)->claim() && keep_running) {
        // Started at login while already running: there is nothing to show.
        if (launch.background && !launch.open_task) end_program();
        const Status handed = (*bus)->hand_over(launch.open_task);
        if (handed) {
            gdk_notify_startup_complete();
            end_program();
        }
        std::cerr << "vantrel: the running window did not answer (" << handed.error() << "); opening another\n";
        (void)(*bus)->claim();
    }

    // The keyring is read on the account store's thread while the web view
    // starts, so the page's first questions find the answer waiting.
    state.account.prime();

    const auto notification_actions = std::make_shared<WindowNotificationActions>();
    GtkHost host(libnotify_service(notification_actions));
    CommandTable commands = make_command_table(state);
    quit_with(commands, [] { gtk_main_quit(); });
    GtkExecutor executor;
    Dispatcher dispatcher(commands, host, executor);

    // The caption's mode is fixed for the window's life: GTK decorates a window once, before it is realized.
    const auto preference = titlebar_preference(settings.is_object() ? settings.value("titlebar", Json()) : Json());
    const bool page_caption = preference ? *preference == "integrated" : caption_integrated_by_default(gdk_screen_get_default());

    WindowConfig config = kMainWindow;
    if (launch.background && keep_running && !launch.open_task) config.visible = config.focused = false;
    auto window = MainWindow::create(config, dispatcher, automation, page_caption);
    if (!window) return start_failure(window.error());
    MainWindow& main_window = **window;
    host.set_parent(main_window.window());
    host.set_caption(&main_window.caption());
    notification_actions->attach(&main_window);
    // The setting is read again at every close: the Settings dialog may have changed it.
    main_window.on_close([&state, &executor] {
        const bool reading = executor.run(Runs::quick, [&state] {
            const bool keep = keeps_running_when_closed(state.settings.read());
            post_to_gtk_main([keep] {
                if (!keep) gtk_main_quit();
            });
        });
        if (!reading) gtk_main_quit();
    });
    if (bus) {
        (*bus)->serve([&main_window](const WindowRequest& request) {
            if (request.kind == WindowRequest::Kind::open_task) {
                main_window.open_task(request.todo_id);
            } else {
                main_window.show();
            }
        });
    }
    if (launch.open_task) main_window.open_task(*launch.open_task);

    gtk_main();
    end_program();
}

}  // namespace vantrel
