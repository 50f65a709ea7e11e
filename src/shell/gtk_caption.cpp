/*
 * Lets the page's header row stand in for the desktop's title bar. An empty title bar widget makes
 * GTK decorate the window itself, and GtkCaption reads the theme's name, button layout, icons and
 * corner radius so that the page can draw a matching caption. When the theme or the scale changes,
 * the emitted event carries only a name, so the new values come from calling appearance() again.
 * Pointer signals on the view keep the hover state of the reported Maximise button.
 */
#include "gtk_caption.h"

#include <array>
#include <memory>
#include <string>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace vantrel {

namespace {

constexpr const char* kFallbackLayout = "menu:minimize,maximize,close";
constexpr int kIconSize = 16;
constexpr const char* kAppearanceChanged = "titlebar-appearance-changed";
constexpr std::array<std::pair<const char*, const char*>, 4> kIcons{{
    {"minimize", "window-minimize-symbolic"},
    {"maximize", "window-maximize-symbolic"},
    {"restore", "window-restore-symbolic"},
    {"close", "window-close-symbolic"},
}};

// g_object_get returns a newly allocated string, freed here once copied. A null property becomes
// an empty string, which is what appearance() tests before using the fallback layout.
std::string settings_text(GtkSettings* settings, const char* property) {
    gchar* value = nullptr;
    g_object_get(settings, property, &value, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// The theme's icon as a PNG data address at the window's scale, or none.
std::optional<std::string> icon_address(GtkIconTheme* theme, const char* name, int scale) {
    // The size is in logical pixels and is multiplied by the scale: 16 at scale 2 asks for a 32
    // pixel image. The caller owns the returned info, so the unique_ptr drops it on every return
    // path.
    std::unique_ptr<GtkIconInfo, decltype(&g_object_unref)> info(
        gtk_icon_theme_lookup_icon_for_scale(theme, name, kIconSize, scale, GTK_ICON_LOOKUP_FORCE_SIZE), g_object_unref);
    if (!info) return std::nullopt;
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info.get(), nullptr);
    if (!pixbuf) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(buffer), size);
    std::string address = std::string("data:image/png;base64,") + encoded;
    g_free(encoded);
    g_free(buffer);
    return address;
}

// The radius of the theme's window corners: the top-left corner of the
// window's decoration node, as GTK draws it around a window of ours.
std::optional<int> corner_radius(GtkWindow* window) {
    // The decoration node is not a widget that could be asked for its style. A copy of the
    // window's path with that node appended makes the theme's selectors match as they would for
    // the drawn frame, and the copy leaves the window's own path untouched.
    GtkStyleContext* window_style = gtk_widget_get_style_context(GTK_WIDGET(window));
    GtkWidgetPath* path = gtk_widget_path_copy(gtk_style_context_get_path(window_style));
    const gint node = gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, node, "decoration");
    GtkStyleContext* decoration = gtk_style_context_new();
    gtk_style_context_set_path(decoration, path);
    gtk_style_context_set_parent(decoration, window_style);
    gint radius = 0;
    gtk_style_context_get(decoration, gtk_style_context_get_state(window_style), GTK_STYLE_PROPERTY_BORDER_RADIUS, &radius, nullptr);
    g_object_unref(decoration);
    gtk_widget_path_unref(path);
    if (radius <= 0) return std::nullopt;
    return radius;
}

}  // namespace

bool caption_integrated_by_default(GdkScreen* screen) {
#ifdef GDK_WINDOWING_WAYLAND
    // On Wayland the screen is not consulted at all; elsewhere a null screen gives false.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return true;
#endif
    return screen && gdk_screen_is_composited(screen);
}

void use_page_caption(GtkWindow* window) {
    // An empty caption widget that is never shown: GTK decorates the window
    // itself and the page's header takes the caption's place.
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // MainWindow::create calls gtk_widget_show_all on the window, which would otherwise show this
    // widget too.
    gtk_widget_set_no_show_all(empty, TRUE);
    gtk_window_set_titlebar(window, empty);
    // gtk_window_set_titlebar adds this class itself, so it can only be taken off after that call.
    gtk_style_context_remove_class(gtk_widget_get_style_context(empty), GTK_STYLE_CLASS_TITLEBAR);
}

// The references taken on both widgets keep the pointers valid for the destructor, even when GTK
// has destroyed the window before then.
GtkCaption::GtkCaption(GtkWindow* window, GtkWidget* view, Emit emit)
    : window_(GTK_WINDOW(g_object_ref(window))), view_(GTK_WIDGET(g_object_ref(view))), emit_(std::move(emit)) {
    gtk_widget_add_events(view_, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(motion_cb), this);
    g_signal_connect(view_, "leave-notify-event", G_CALLBACK(leave_cb), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(look_cb), this);
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
    const char* properties[] = {"notify::gtk-theme-name", "notify::gtk-decoration-layout", "notify::gtk-icon-theme-name"};
    for (std::size_t i = 0; i < std::size(properties); ++i) {
        settings_handlers_[i] = g_signal_connect(settings, properties[i], G_CALLBACK(look_cb), this);
    }
}

GtkCaption::~GtkCaption() {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
    // The settings object is shared by the whole screen and outlives this caption, so a handler
    // left connected would call look_cb with a dangling pointer.
    for (gulong handler : settings_handlers_) {
        if (handler) g_signal_handler_disconnect(settings, handler);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_unref(view_);
    g_object_unref(window_);
}

bool GtkCaption::integrated_by_default() const {
    return caption_integrated_by_default(gtk_widget_get_screen(GTK_WIDGET(window_)));
}

CaptionAppearance GtkCaption::appearance() const {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
    CaptionAppearance look;
    look.platform = "linux";
    look.style = theme_family(settings_text(settings, "gtk-theme-name"));
    look.layout = settings_text(settings, "gtk-decoration-layout");
    if (look.layout.empty()) look.layout = kFallbackLayout;
    GtkIconTheme* icons = gtk_icon_theme_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    for (const auto& [name, icon] : kIcons) {
        // An icon the theme cannot supply is left out of the list rather than sent empty.
        if (auto address = icon_address(icons, icon, scale)) look.icons.emplace_back(name, std::move(*address));
    }
    look.corner_radius = corner_radius(window_);
    return look;
}

// Changes nothing: GTK wants the title bar widget set before the window is realized, so this only
// reports whether use_page_caption ran at the start.
Status GtkCaption::install() {
    if (!gtk_window_get_titlebar(window_)) {
        return fail("The window keeps the desktop's caption; the title bar setting takes effect at the next start.");
    }
    return ok();
}

double GtkCaption::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

void GtkCaption::set_max_button(const CaptionRect& rect) { max_button_ = rect; }

gboolean GtkCaption::motion_cb(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkCaption*>(data);
    const double s = self->scale();
    // Events arrive in logical pixels and the button's rectangle is compared in scaled ones: a
    // pointer at (100, 10) at scale 2 is tested as (200, 20). Returning FALSE afterwards lets the
    // web view handle the motion as well.
    self->hovered_ = caption_rect_contains(self->max_button_, event->x * s, event->y * s);
    return FALSE;
}

gboolean GtkCaption::leave_cb(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<GtkCaption*>(data)->hovered_ = false;
    return FALSE;
}

void GtkCaption::look_cb(GObject*, GParamSpec*, gpointer data) { static_cast<GtkCaption*>(data)->emit_(kAppearanceChanged); }

}  // namespace vantrel
