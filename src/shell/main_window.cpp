/*
 * Builds the app's window around a web view and ties their signals together. create() sets up the
 * engine context, the view, the window and then the helpers that serve the page, and starts the
 * load last, when every handler is connected. Notification answers and requests to open a task
 * reach the page as events through the bridge; tasks wait in a queue until the page has loaded.
 * The window is fitted to the monitor's work area once, when it first appears on screen.
 */
#include "main_window.h"

#include "asset_scheme.h"
#include "app_identity.h"
#include "gl_probe.h"
#include "message_boxes.h"
#include "notification_text.h"
#include "page_policy.h"
#include "window_fit.h"

#include <cmath>
#include <string>
#include <utility>

namespace vantrel {

namespace {

std::string app_folder(const char* base) { return std::string(base) + "/" + std::string(kApplicationId); }

// TRUE tells the engine that the decision has been made here; FALSE leaves it to the engine's
// default. Navigation goes ahead only to private addresses, and a request for a new window is
// dropped whatever its address.
gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && is_private_address(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

// A driver that asks for a web view gets the one already in the window, not a new one.
GtkWidget* automation_view_cb(WebKitAutomationSession*, gpointer view) { return GTK_WIDGET(view); }

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kPackageName).c_str());
    webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view_cb), view);
}

// Destroying the window skips "delete-event", so a page that closes itself ends the main loop
// through "destroy" and is not hidden by delete_cb().
void page_close_cb(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// Disconnects itself first, so only the first mapping fits the window; one that is hidden and
// shown again is not fitted anew. The widget's name is the label set in create().
gboolean mapped_cb(GtkWidget* widget, GdkEvent*, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(mapped_cb), nullptr);
    fit_window_to_work_area(gtk_widget_get_name(widget));
    return FALSE;
}

// Gives the first toplevel with this name, or null. The list is freed but its windows are not, as
// they are only borrowed.
GtkWindow* find_window(const char* label) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(item->data)), label) == 0) {
            found = GTK_WINDOW(item->data);
            break;
        }
    }
    g_list_free(windows);
    return found;
}

// Turns GTK's units into device pixels: 800 by 600 at scale 2 gives 1600 by 1200. Zero or negative
// sizes become 0, since a negative number would wrap to a huge unsigned one.
PixelSize physical(int width, int height, double scale) {
    const auto px = [scale](int v) { return v > 0 ? static_cast<std::uint32_t>(std::lround(v * scale)) : 0u; };
    return {px(width), px(height)};
}

}  // namespace

// A failure part-way destroys the half-built object, so the destructor has to cope with members
// that were never set. The bridge keeps a reference to the dispatcher, which must therefore
// outlive the window.
Result<std::unique_ptr<MainWindow>> MainWindow::create(const WindowConfig& config, Dispatcher& dispatcher, bool automation,
                                                      bool page_caption) {
    std::unique_ptr<MainWindow> self(new MainWindow());

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", app_folder(g_get_user_data_dir()).c_str(),
        "base-cache-directory", app_folder(g_get_user_cache_dir()).c_str(), nullptr);
    self->context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!self->context_) return fail("the web engine could not be started");
    // This model caches the least, which suits a page that the app serves itself.
    webkit_web_context_set_cache_model(self->context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The window speaks British English whatever the process locale, date fields included.
    const gchar* const languages[] = {"en-GB", nullptr};
    webkit_web_context_set_preferred_languages(self->context_, languages);
    register_asset_scheme(self->context_);
    // A secure context gives the page the web crypto digest and the clipboard.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(self->context_),
                                                          std::string(kPrivateScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Whether automation controls the view can only be set while it is being constructed, so it is
    // passed here and not set later.
    self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_,
                                               "user-content-manager", content,
                                               "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    // The view keeps its own reference, so content stays valid for the bridge further down.
    g_object_unref(content);
    if (!self->view_) return fail("the web view could not be created");
    if (!gpu_compositing_wanted()) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(self->view_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!self->window_) return fail("the window could not be created");
    // The label becomes the widget's name, by which find_window() looks the window up.
    gtk_widget_set_name(GTK_WIDGET(self->window_), std::string(config.label).c_str());
    gtk_window_set_title(self->window_, std::string(config.title).c_str());
    gtk_window_set_default_size(self->window_, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(self->window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(self->window_, config.resizable);
    gtk_window_set_decorated(self->window_, config.decorated);
    // Has to come before the window is first shown, which realizes it. A window configured without
    // decorations has no caption to replace, so it is left alone.
    if (page_caption && config.decorated) use_page_caption(self->window_);
    gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));

    if (automation) {
        webkit_web_context_set_automation_allowed(self->context_, TRUE);
        g_signal_connect(self->context_, "automation-started", G_CALLBACK(automation_started_cb), self->view_);
    }
    g_signal_connect(self->view_, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
    g_signal_connect(self->view_, "close", G_CALLBACK(page_close_cb), self->window_);
    connect_message_boxes(self->view_, self->window_);
    // Each of these three relies on the one before: the bridge refers to the presses, and the
    // caption's callback holds a plain pointer to the bridge. The destructor takes them down in
    // reverse.
    self->presses_ = std::make_unique<PointerPresses>(GTK_WIDGET(self->view_));
    self->bridge_ = std::make_unique<Bridge>(self->window_, self->view_, content, dispatcher, *self->presses_);
    self->caption_ = std::make_unique<GtkCaption>(self->window_, GTK_WIDGET(self->view_), [bridge = self->bridge_.get()](std::string_view name) {
        bridge->emit(name, nullptr);
    });

    // Destroying the window is what ends the main loop; hiding it does not.
    g_signal_connect(self->window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(self->window_, "delete-event", G_CALLBACK(delete_cb), self.get());
    g_signal_connect_after(self->window_, "map-event", G_CALLBACK(mapped_cb), nullptr);
    // Connected before the load starts, so that load_changed_cb() sees its first event.
    g_signal_connect(self->view_, "load-changed", G_CALLBACK(load_changed_cb), self.get());
    // A window started hidden still loads its page: the view is shown in it, ready for when it is.
    gtk_widget_show(GTK_WIDGET(self->view_));
    if (config.visible) gtk_widget_show(GTK_WIDGET(self->window_));
    if (config.focused) gtk_window_present(self->window_);
    webkit_web_view_load_uri(self->view_, std::string(kStartPage).c_str());
    return self;
}

// Both actions are passed on to the page, but only "open" raises the window; "complete" leaves it
// as it is. The token has to be set before the window is presented, because presenting uses it.
void MainWindow::answer_notification(const ChosenAction& chosen) {
    if (chosen.action == NoticeAction::open) {
        // The desktop's token (or the time inside it) lets the window take the focus it was asked for.
        if (!chosen.activation_token.empty()) gtk_window_set_startup_id(window_, chosen.activation_token.c_str());
        gtk_window_present(window_);
    }
    const char* action = chosen.action == NoticeAction::open ? "open" : "complete";
    bridge_->dispatch_window_event("vantrel-notification-action", ReplyJson{{"action", action}, {"todoId", chosen.todo_id}});
}

// Presenting also shows a window that delete_cb() has hidden.
void MainWindow::show() { gtk_window_present(window_); }

void MainWindow::open_task(const std::string& todo_id) {
    show();
    tasks_to_open_.push_back(ReplyJson{{"todoId", notification_task_acceptable(todo_id) ? ReplyJson(todo_id) : ReplyJson(nullptr)}});
    if (page_loaded_) open_waiting_tasks();
}

void MainWindow::open_waiting_tasks() {
    // The queue is emptied before the first event goes out, so no task is sent twice.
    for (const ReplyJson& detail : std::exchange(tasks_to_open_, {})) bridge_->dispatch_window_event("vantrel-open-task", detail);
}

void MainWindow::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // The module scripts have run by the end of the load, and with them the page's listeners.
    if (event == WEBKIT_LOAD_STARTED) self->page_loaded_ = false;
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->page_loaded_ = true;
    self->open_waiting_tasks();
}

// Without a closed_ function GTK's default follows: the window is destroyed and the main loop
// ends. With one, the window is hidden and TRUE stops the destruction, so the page stays loaded
// and show() can bring it back.
gboolean MainWindow::delete_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (!self->closed_) return FALSE;
    gtk_widget_hide(widget);
    self->closed_();
    return TRUE;
}

MainWindow::~MainWindow() {
    // The caption can emit through the bridge, and the bridge uses the presses, so each goes
    // before what it depends on.
    caption_.reset();
    bridge_.reset();
    presses_.reset();
    if (context_) g_object_unref(context_);
}

// Measures the window and its monitor in device pixels, asks fit_to_work_area() for a decision and
// converts the result back for GTK. Does nothing when no window has the label.
void fit_window_to_work_area(const char* label) {
    GtkWindow* window = find_window(label);
    if (!window) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // A window that has not been realized has no GDK window to measure yet.
    if (!gdk || !display) return;

    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
    // Some displays name no primary monitor either; then input.monitor stays unset and the
    // decision is made without it.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);

    FitInput input;
    const double window_scale = gdk_window_get_scale_factor(gdk);
    if (monitor) {
        GdkRectangle work;
        gdk_monitor_get_workarea(monitor, &work);
        const double s = gdk_monitor_get_scale_factor(monitor);
        // The origin is scaled like the size: a work area that starts at x 1920 on a monitor of
        // scale 2 starts at device pixel 3840.
        input.monitor = MonitorFacts{{static_cast<std::int32_t>(work.x * s), static_cast<std::int32_t>(work.y * s)},
                                     physical(work.width, work.height, s), s};
    }
    int inner_w = 0, inner_h = 0;
    gtk_window_get_size(window, &inner_w, &inner_h);
    GdkRectangle frame{0, 0, 0, 0};
    // The frame extents take in the window manager's decorations, while the size above is without
    // them, so outer can be larger than inner.
    gdk_window_get_frame_extents(gdk, &frame);
    input.inner = physical(inner_w, inner_h, window_scale);
    input.outer = physical(frame.width, frame.height, window_scale);
    input.wayland = is_wayland_desktop(g_getenv("GDK_BACKEND"), g_getenv("WAYLAND_DISPLAY"));

    const auto decision = fit_to_work_area(input);
    // No decision means that the window keeps its size and place.
    if (!decision) return;
    // GTK takes its own units, so the device pixels are divided by the window's scale: 1600 at
    // scale 2 asks for 800.
    gtk_window_resize(window, static_cast<int>(std::lround(decision->inner.width / window_scale)),
                      static_cast<int>(std::lround(decision->inner.height / window_scale)));
    // A maximised window is placed by the window manager, so a position is applied only when the
    // window is not being maximised.
    if (decision->maximise) {
        gtk_window_maximize(window);
    } else if (decision->outer_position) {
        gtk_window_move(window, static_cast<int>(std::lround(decision->outer_position->x / window_scale)),
                        static_cast<int>(std::lround(decision->outer_position->y / window_scale)));
    }
}

}  // namespace vantrel
