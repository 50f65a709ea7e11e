#include "app.h"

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
    // The keyring is read on the account store's thread while GTK and the
    // web view start, so the page's first questions find the answer waiting.
    AppState state(this_build());
    state.account.prime();

    // The desktop matches the window to its entry, app.pellory.list.desktop, by
    // this name: WM_CLASS on X11, the app id on Wayland; notifications too.
    const std::string desktop_id(kApplicationId);
    g_set_prgname(desktop_id.c_str());
    if (!gtk_init_check(&argc, &argv)) return start_failure(display_failure());
    gdk_set_program_class(desktop_id.c_str());
    g_set_application_name(std::string(kProductName).c_str());

    const auto notification_actions = std::make_shared<WindowNotificationActions>();
    GtkHost host(libnotify_service(notification_actions));
    const CommandTable commands = make_command_table(state);
    GtkExecutor executor;
    Dispatcher dispatcher(commands, host, executor);

    // The caption's mode is fixed for the window's life: GTK decorates a window once, before it is realized.
    const Json settings = state.settings.read();
    const auto preference = titlebar_preference(settings.is_object() ? settings.value("titlebar", Json()) : Json());
    const bool page_caption = preference ? *preference == "integrated" : caption_integrated_by_default(gdk_screen_get_default());

    auto window = MainWindow::create(kMainWindow, dispatcher, automation, page_caption);
    if (!window) return start_failure(window.error());
    host.set_parent((*window)->window());
    host.set_caption(&(*window)->caption());
    notification_actions->attach(window->get());

    gtk_main();

    // Workers may still wait on the network, a dialog or the sign-in listener;
    // nothing is saved at exit, so end without waiting for them.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace vantrel
