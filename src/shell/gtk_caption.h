#pragma once

#include "caption.h"

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

namespace vantrel {

// Whether the page's own caption looks right here: on Wayland, and on an X11
// screen with a compositor, which draws the shadow and the rounded corners
// of a window without the desktop's caption.
bool caption_integrated_by_default(GdkScreen* screen);

// Takes the desktop's caption away before the window is realized: GTK then
// decorates the window itself, keeping the resize borders and, with a
// compositor, the shadow, and the page's header row is the caption.
void use_page_caption(GtkWindow* window);

// The window as the title bar commands see it: its caption mode, the
// desktop's caption look, the Maximise button the page reported and whether
// the pointer is over it. Tells the page when the look changes.
class GtkCaption final : public CaptionWindow {
public:
    using Emit = std::function<void(std::string_view name)>;

    GtkCaption(GtkWindow* window, GtkWidget* view, Emit emit);
    ~GtkCaption() override;
    GtkCaption(const GtkCaption&) = delete;
    GtkCaption& operator=(const GtkCaption&) = delete;

    bool integrated_by_default() const override;
    CaptionAppearance appearance() const override;
    Status install() override;
    double scale() const override;
    void set_max_button(const CaptionRect& rect) override;
    bool max_hovered() const override { return hovered_; }

private:
    static gboolean motion_cb(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean leave_cb(GtkWidget*, GdkEventCrossing* event, gpointer self);
    static void look_cb(GObject*, GParamSpec*, gpointer self);

    GtkWindow* window_;
    GtkWidget* view_;
    Emit emit_;
    CaptionRect max_button_;
    bool hovered_ = false;
    gulong settings_handlers_[3] = {0, 0, 0};
};

}  // namespace vantrel
