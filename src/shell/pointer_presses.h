#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace vantrel {

// The last mouse press on the web view, kept while its button is down, so
// that a move or resize the page asks for starts from the event that began
// it (the window manager then snaps and tiles as it does for its own
// captions), and the window menu opens where the press was.
class PointerPresses {
public:
    explicit PointerPresses(GtkWidget* view);
    ~PointerPresses();
    PointerPresses(const PointerPresses&) = delete;
    PointerPresses& operator=(const PointerPresses&) = delete;

    struct EventFree {
        void operator()(GdkEvent* event) const { gdk_event_free(event); }
    };
    using Event = std::unique_ptr<GdkEvent, EventFree>;

    // The press of `button` while that button is still down, or none. It is
    // handed over once: the window manager takes the pointer from there, so
    // its release never reaches the view.
    Event take(guint button);
    // The last press of `button`, released or not, handed over once: a menu
    // opens after a quick click too.
    Event take_last(guint button);

private:
    static gboolean press_cb(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean release_cb(GtkWidget*, GdkEventButton* event, gpointer self);

    GtkWidget* view_;
    Event press_;
    Event last_;
};

}  // namespace vantrel
