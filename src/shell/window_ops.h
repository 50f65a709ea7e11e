#pragma once

#include "command.h"
#include "pointer_presses.h"

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

namespace vantrel {

// The fixed set of operations the page may ask of its own window, and the
// window events it may listen to. Sizes and positions are physical pixels.
class WindowOps {
public:
    using Emit = std::function<void(std::string_view name, const ReplyJson& payload)>;

    WindowOps(GtkWindow* window, PointerPresses& presses, Emit emit);
    ~WindowOps();
    WindowOps(const WindowOps&) = delete;
    WindowOps& operator=(const WindowOps&) = delete;

    CommandResult run(std::string_view op, const Json& args);

private:
    static gboolean configure_cb(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean state_cb(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void active_cb(GObject*, GParamSpec*, gpointer self);
    static void scale_cb(GObject*, GParamSpec*, gpointer self);
    static void theme_cb(GObject*, GParamSpec*, gpointer self);

    double scale() const;
    std::string theme() const;

    GtkWindow* window_;
    PointerPresses& presses_;
    Emit emit_;
    GtkSettings* settings_;
    int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
};

}  // namespace vantrel
