/*
 * Copies mouse presses on the view as they happen, so that a later caller can begin a window
 * operation from a real event. Each accepted press fills two slots: one empties when that button
 * is released, the other lasts until it is taken or replaced. A successful take from either slot
 * empties both.
 */
#include "pointer_presses.h"

namespace vantrel {

PointerPresses::PointerPresses(GtkWidget* view) : view_(GTK_WIDGET(g_object_ref(view))) {
    // Before the web view's own handlers, which may take the event.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(press_cb), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(release_cb), this);
}

PointerPresses::~PointerPresses() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

PointerPresses::Event PointerPresses::take(guint button) {
    if (!press_ || press_->button.button != button) return nullptr;
    last_.reset();
    return std::move(press_);
}

PointerPresses::Event PointerPresses::take_last(guint button) {
    if (!last_ || last_->button.button != button) return nullptr;
    press_.reset();
    return std::move(last_);
}

gboolean PointerPresses::press_cb(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<PointerPresses*>(data);
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS) return FALSE;
    // GDK keeps the event only for the length of the handler, so both slots need copies of their
    // own.
    self->press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    self->last_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return FALSE;
}

gboolean PointerPresses::release_cb(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<PointerPresses*>(data);
    if (self->press_ && self->press_->button.button == event->button) self->press_.reset();
    return FALSE;
}

}  // namespace vantrel
