/*
 * Moves a chosen notification action onto the GTK main loop and passes it to the attached window;
 * the captured shared pointer keeps this object alive until then.
 */
#include "notification_actions_gtk.h"

#include "gtk_executor.h"

#include <iostream>

namespace vantrel {

void WindowNotificationActions::chosen(ChosenAction action) {
    post_to_gtk_main([self = shared_from_this(), chosen_action = std::move(action)] {
        if (!self->window_) {
            std::cerr << "vantrel: a notification action came when no window was open to take it\n";
            return;
        }
        self->window_->answer_notification(chosen_action);
    });
}

}  // namespace vantrel
