#pragma once

#include "main_window.h"
#include "notification_service.h"

#include <memory>

namespace vantrel {

// Takes the notification actions a person chose to the one window, on the GTK
// main loop, whatever thread libnotify chose them on.
class WindowNotificationActions final : public NotificationActions,
                                        public std::enable_shared_from_this<WindowNotificationActions> {
public:
    void chosen(ChosenAction action) override;

    // On the main loop. A choice that arrives with no window is reported and dropped.
    void attach(MainWindow* window) { window_ = window; }

private:
    // Read and written on the main loop only.
    MainWindow* window_ = nullptr;
};

}  // namespace vantrel
