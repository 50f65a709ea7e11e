#pragma once

#include "notification_service.h"

#include <memory>

namespace vantrel {

// Notifications through the desktop's notification server on the session bus
// (libnotify), sent as "Vantrel" with the application identifier as the
// desktop entry. One instance for the process.
std::shared_ptr<NotificationService> libnotify_service();

}  // namespace vantrel
