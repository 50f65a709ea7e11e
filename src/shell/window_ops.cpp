/*
 * Runs window operations that arrive as a name with JSON arguments, and emits events when the
 * window, its scale or its theme changes. WindowOps::run tries the names in turn, divides the
 * page's physical pixels by the scale factor to get GDK's logical ones, and multiplies sizes and
 * positions again on the way out. Dragging, resizing by an edge and the window menu each use up a
 * mouse press kept by PointerPresses, so they fail without one. The signal handlers live from
 * constructor to destructor, and configure_cb compares with the last size and position to tell
 * moves from resizes.
 */
#include "window_ops.h"

#include <cmath>
#include <limits>
#include <map>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace vantrel {

namespace {

using Op = std::function<CommandResult(GtkWindow*, const Json&)>;

// Rounding to integers keeps fractions out of the reply: the page reads 1440, not 1440.0.
ReplyJson size_json(double width, double height) { return {{"width", std::lround(width)}, {"height", std::lround(height)}}; }
ReplyJson point_json(double x, double y) { return {{"x", std::lround(x)}, {"y", std::lround(y)}}; }

// Gives none when the arguments are no object, the key is missing, or the value is not a finite
// number; a string such as "12" is not converted.
std::optional<double> number_arg(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A length or coordinate in the page's physical pixels as GDK's logical ones;
// none for a number that no screen could hold.
std::optional<int> logical_arg(const Json& args, const char* key, double scale) {
    auto value = number_arg(args, key);
    if (!value) return std::nullopt;
    // At scale 2, 1501 physical pixels become 750.5 and round to 751 logical ones.
    const double logical = std::round(*value / scale);
    // This must come before the cast, because converting a double outside int's range is
    // undefined.
    if (logical < std::numeric_limits<int>::min() || logical > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(logical);
}

// No monitor becomes a JSON null, so callers can pass on whatever GDK returns without checking it.
ReplyJson monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    // This is the monitor's own scale, which may differ from the window's: at scale 2 a logical
    // width of 1920 is reported as 3840.
    const double s = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    ReplyJson record;
    // The model can be null, and a JSON string must not be built from a null pointer.
    record["name"] = model ? ReplyJson(model) : ReplyJson(nullptr);
    record["position"] = point_json(geometry.x * s, geometry.y * s);
    record["size"] = size_json(geometry.width * s, geometry.height * s);
    record["workArea"] = {{"position", point_json(work.x * s, work.y * s)}, {"size", size_json(work.width * s, work.height * s)}};
    record["scaleFactor"] = s;
    return record;
}

// The rectangle around the window including the window manager's frame, in logical pixels. Before
// the window is realised there is no GdkWindow, and it stays all zero.
GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_frame_extents(gdk, &frame);
    return frame;
}

// The names are matched exactly, case included: "NorthEast" is found, "northeast" gives none.
std::optional<GdkWindowEdge> edge_named(const Json& args) {
    static const std::map<std::string, GdkWindowEdge, std::less<>> edges = {
        {"North", GDK_WINDOW_EDGE_NORTH}, {"South", GDK_WINDOW_EDGE_SOUTH},
        {"East", GDK_WINDOW_EDGE_EAST}, {"West", GDK_WINDOW_EDGE_WEST},
        {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
    };
    // The order matters: operator[] on a const object is undefined for a missing key, so contains
    // has to pass first.
    if (!args.is_object() || !args.contains("edge") || !args["edge"].is_string()) return std::nullopt;
    auto it = edges.find(args["edge"].get<std::string>());
    if (it == edges.end()) return std::nullopt;
    return it->second;
}

// On false, x and y are left as they were; on true they hold logical screen coordinates.
bool pointer_position(GtkWindow* window, int& x, int& y) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

// A window not yet realised has no GdkWindow and so reports every state as false.
bool has_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk && (gdk_window_get_state(gdk) & flag) != 0;
}

// Success with nothing to report is a JSON null, which keeps it distinct from a failure.
CommandResult done() { return ReplyJson(nullptr); }

// Wayland keeps where windows and the pointer are to the compositor, and
// never tells a window that it was minimised: GDK would answer 0 and false.
bool on_wayland(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    // Asked at run time because a GTK built with Wayland support can still be running on X11.
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
    (void)window;
    return false;
#endif
}

constexpr const char* kNoPlace = "Wayland does not tell a window where it is on the screen.";

void menu_item(GtkWidget* menu, const char* label, bool sensitive, GCallback activate, GtkWindow* window) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    gtk_widget_set_sensitive(item, sensitive);
    // Swapped, the handler receives the window as its first argument instead of the menu item, so
    // GTK's own window functions can serve as handlers directly.
    g_signal_connect_swapped(item, "activate", activate, window);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// Where the window manager has no window menu to offer, the one GTK shows
// for its own captions: the same entries, at the pointer.
void show_own_window_menu(GtkWindow* window, GdkEvent* press) {
    GtkWidget* menu = gtk_menu_new();
    // Attached, the menu is destroyed along with the window if the window goes first.
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window), nullptr);
    const bool maximized = gtk_window_is_maximized(window);
    const bool resizable = gtk_window_get_resizable(window);
    // Restore and Maximise are never both enabled: a maximised window offers the first, a normal
    // one the second if it can be resized.
    menu_item(menu, "_Restore", maximized, G_CALLBACK(gtk_window_unmaximize), window);
    menu_item(menu, "Mi_nimise", true, G_CALLBACK(gtk_window_iconify), window);
    menu_item(menu, "Ma_ximise", resizable && !maximized, G_CALLBACK(gtk_window_maximize), window);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    menu_item(menu, "_Close", gtk_window_get_deletable(window), G_CALLBACK(gtk_window_close), window);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* shown) {
        // GTK deactivates the menu before it activates the chosen item. Destroying the menu right
        // here would take the item away before its handler ran, so that waits for the next idle
        // moment.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer widget) {
            gtk_widget_destroy(GTK_WIDGET(widget));
            return G_SOURCE_REMOVE;
        }, shown, nullptr);
    }), nullptr);
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), press);
}

constexpr const char* kNoPress = "The window moves and resizes only while the mouse button is held on it.";

}  // namespace

// Takes its own references to the window and its settings, so both pointers stay valid until the
// destructor has disconnected from them. PointerPresses cannot be copied; the caller's object is
// used and has to outlive this one.
WindowOps::WindowOps(GtkWindow* window, PointerPresses& presses, Emit emit)
    : window_(GTK_WINDOW(g_object_ref(window))),
      presses_(presses),
      emit_(std::move(emit)),
      // The settings of the window's own screen, which need not be the default one.
      settings_(GTK_SETTINGS(g_object_ref(gtk_widget_get_settings(GTK_WIDGET(window))))) {
    // Every handler gets this object's address as its data, so the object must not move while they
    // are connected.
    g_signal_connect(window_, "configure-event", G_CALLBACK(configure_cb), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(state_cb), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(active_cb), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(scale_cb), this);
    // theme() depends on both settings, so a change to either is announced.
    g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(theme_cb), this);
    g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(theme_cb), this);
}

WindowOps::~WindowOps() {
    // Disconnecting comes before the unref, which may free the object. Without it, a window or
    // settings object that lives on would call into a destroyed WindowOps.
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_unref(window_);
}

double WindowOps::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

// Dark when the application prefers dark or the theme's name ends in "-dark": "Adwaita-dark" is
// dark, while "Adwaita" without the preference is light.
std::string WindowOps::theme() const {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    // g_object_get writes a gboolean, which is wider than a bool, and hands over a copy of the
    // name that must be freed.
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    const bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
    g_free(name);
    return dark ? "dark" : "light";
}

// Each branch returns, so the first match decides. The scale is read once, so all conversions
// within one operation use the same factor.
CommandResult WindowOps::run(std::string_view op, const Json& args) {
    GtkWindow* w = window_;
    const double s = scale();
    // GTK's gboolean is an int; passing it through a bool makes the reply true or false instead of
    // 1 or 0.
    const auto flag = [](bool value) { return CommandResult(ReplyJson(value)); };

    if (op == "startDragging") {
        // Taking the press uses it up: a second call during the same press fails with kNoPress.
        auto press = presses_.take(1);
        if (!press) return fail(kNoPress);
        gtk_window_begin_move_drag(w, press->button.button, static_cast<int>(press->button.x_root),
                                   static_cast<int>(press->button.y_root), press->button.time);
        return done();
    }
    if (op == "startResizeDragging") {
        // The edge is checked before the press is taken, so a call with a bad edge leaves the
        // press for a corrected one.
        auto edge = edge_named(args);
        if (!edge) return fail("Window operation startResizeDragging needs an edge such as North or SouthEast");
        auto press = presses_.take(1);
        if (!press) return fail(kNoPress);
        gtk_window_begin_resize_drag(w, *edge, press->button.button, static_cast<int>(press->button.x_root),
                                     static_cast<int>(press->button.y_root), press->button.time);
        return done();
    }
    if (op == "showWindowMenu") {
        auto press = presses_.take_last(3);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        if (!press || !gdk) return fail("The window menu opens on a press of the secondary mouse button.");
        // GDK returns false where the window manager cannot show its menu; the same press then
        // places our own.
        if (!gdk_window_show_window_menu(gdk, press.get())) show_own_window_menu(w, press.get());
        return done();
    }
    if (op == "minimize") { gtk_window_iconify(w); return done(); }
    if (op == "maximize") { gtk_window_maximize(w); return done(); }
    if (op == "unmaximize") { gtk_window_unmaximize(w); return done(); }
    if (op == "toggleMaximize") {
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
        return done();
    }
    // Works like the caption's close button: it raises delete-event, so the window's handler
    // decides what closing does.
    if (op == "close") { gtk_window_close(w); return done(); }
    if (op == "setSize") {
        auto width = logical_arg(args, "width", s), height = logical_arg(args, "height", s);
        // The test is on the rounded logical size: at scale 1 a width of 0.4 becomes 0 and is
        // refused.
        if (!width || !height || *width < 1 || *height < 1) return fail("Window operation setSize needs a width and a height");
        gtk_window_resize(w, *width, *height);
        return done();
    }
    if (op == "setMinSize") {
        auto width = logical_arg(args, "width", s), height = logical_arg(args, "height", s);
        // Zero is accepted as a minimum, though setSize refuses it as a size.
        if (!width || !height || *width < 0 || *height < 0) return fail("Window operation setMinSize needs a width and a height");
        GdkGeometry hints{};
        hints.min_width = *width;
        hints.min_height = *height;
        gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
        return done();
    }
    if (op == "setPosition") {
        auto x = logical_arg(args, "x", s), y = logical_arg(args, "y", s);
        // Arguments are checked before the desktop, so a missing coordinate gets the same message
        // on X11 and Wayland.
        if (!x || !y) return fail("Window operation setPosition needs x and y");
        if (on_wayland(w)) return fail("Wayland does not let a window place itself on the screen.");
        gtk_window_move(w, *x, *y);
        return done();
    }
    if (op == "isMaximized") return flag(gtk_window_is_maximized(w));
    if (op == "isMinimized") {
        if (on_wayland(w)) return fail("Wayland does not tell a window whether it is minimised.");
        return flag(has_state(w, GDK_WINDOW_STATE_ICONIFIED));
    }
    if (op == "isFullscreen") return flag(has_state(w, GDK_WINDOW_STATE_FULLSCREEN));
    if (op == "isFocused") return flag(gtk_window_is_active(w));
    if (op == "isDecorated") return flag(gtk_window_get_decorated(w));
    // Whether the window can be maximised follows from whether it can be resized, as in the menu
    // above.
    if (op == "isResizable" || op == "isMaximizable") return flag(gtk_window_get_resizable(w));
    if (op == "isMinimizable") return flag(true);
    if (op == "isClosable") return flag(gtk_window_get_deletable(w));
    if (op == "isVisible") return flag(gtk_widget_get_visible(GTK_WIDGET(w)));
    if (op == "isEnabled") return flag(gtk_widget_get_sensitive(GTK_WIDGET(w)));
    if (op == "isAlwaysOnTop") return flag(has_state(w, GDK_WINDOW_STATE_ABOVE));
    if (op == "title") {
        const char* title = gtk_window_get_title(w);
        // A window without a title returns null here, which must not reach the JSON string.
        return ReplyJson(title ? title : "");
    }
    if (op == "theme") return ReplyJson(theme());
    if (op == "scaleFactor") return ReplyJson(s);
    if (op == "innerSize") {
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        return size_json(width * s, height * s);
    }
    if ((op == "innerPosition" || op == "outerPosition") && on_wayland(w)) return fail(kNoPlace);
    if (op == "innerPosition") {
        int x = 0, y = 0;
        // Without a GdkWindow the reply is the origin, 0 and 0, rather than a failure.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
        return point_json(x * s, y * s);
    }
    if (op == "outerSize") {
        const GdkRectangle frame = frame_of(w);
        return size_json(frame.width * s, frame.height * s);
    }
    if (op == "outerPosition") {
        const GdkRectangle frame = frame_of(w);
        return point_json(frame.x * s, frame.y * s);
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    if (op == "currentMonitor") {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
    }
    // A desktop need not have a primary monitor; the reply is then null.
    if (op == "primaryMonitor") return monitor_json(gdk_display_get_primary_monitor(display));
    if (op == "availableMonitors") {
        ReplyJson list = ReplyJson::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return list;
    }
    if (op == "monitorFromPoint") {
        auto x = logical_arg(args, "x", s), y = logical_arg(args, "y", s);
        if (!x || !y) return fail("Window operation monitorFromPoint needs x and y");
        // For a point outside every monitor GDK picks one nearby, so a reply does not prove that
        // the point is on a screen.
        return monitor_json(gdk_display_get_monitor_at_point(display, *x, *y));
    }
    if (op == "cursorPosition") {
        if (on_wayland(w)) return fail("Wayland does not tell a window where the pointer is on the screen.");
        int x = 0, y = 0;
        if (!pointer_position(w, x, y)) return fail("The pointer could not be found");
        return point_json(x * s, y * s);
    }
    // Only names matched above can run, so a new operation needs a branch of its own before this
    // line.
    return fail("Window operation " + std::string(op) + " is not allowed");
}

// One configure event can mean a move, a resize or both. Comparing with the last values separates
// them: a window dragged from x 100 to 110 at an unchanged size emits only "moved", with x 220 at
// scale 2.
gboolean WindowOps::configure_cb(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<WindowOps*>(data);
    const double s = self->scale();
    if (event->width != self->last_width_ || event->height != self->last_height_) {
        self->last_width_ = event->width;
        self->last_height_ = event->height;
        int width = 0, height = 0;
        // The size is asked of GTK rather than taken from the event, so that "resized" carries the
        // same figures as innerSize.
        gtk_window_get_size(self->window_, &width, &height);
        self->emit_("resized", size_json(width * s, height * s));
    }
    if (event->x != self->last_x_ || event->y != self->last_y_) {
        self->last_x_ = event->x;
        self->last_y_ = event->y;
        self->emit_("moved", point_json(event->x * s, event->y * s));
    }
    // FALSE lets GTK's own handling of the event go on, which the window needs for its layout.
    return FALSE;
}

gboolean WindowOps::state_cb(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WindowOps*>(data);
    const double s = self->scale();
    // Entering or leaving these states emits "resized" without comparing sizes, so the page hears
    // of the change even when the size stayed the same. The last size is not updated, so a
    // configure event may emit it again.
    if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) {
        int width = 0, height = 0;
        gtk_window_get_size(self->window_, &width, &height);
        self->emit_("resized", size_json(width * s, height * s));
    }
    return FALSE;
}

void WindowOps::active_cb(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WindowOps*>(data);
    // The cast makes the payload a JSON boolean; a bare gboolean would arrive as a number.
    self->emit_("focus-changed", ReplyJson(static_cast<bool>(gtk_window_is_active(self->window_))));
}

void WindowOps::scale_cb(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WindowOps*>(data);
    // The event carries an object with the factor in it, whereas the scaleFactor operation replies
    // with the bare number.
    self->emit_("scale-changed", ReplyJson{{"scaleFactor", self->scale()}});
}

// Serves both theme settings and works the theme out afresh, so it can emit the same value twice
// in a row.
void WindowOps::theme_cb(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WindowOps*>(data);
    self->emit_("theme-changed", ReplyJson(self->theme()));
}

}  // namespace vantrel
