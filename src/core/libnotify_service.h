#pragma once

#include "notification_keeper.h"
#include "notification_service.h"

#include <memory>

namespace vantrel {

// Notifications through the desktop's notification server on the session bus
// (libnotify), sent as "Vantrel" with the application identifier as the
// desktop entry. With `actions`, a notice about a task offers "Complete" and
// "Open" where the server advertises actions, and the person's choice goes to
// `actions` from GLib's default main context. Such a notification is kept
// within `limits` (the newest, for a time) so that it can take the choice.
// Without `actions` (no one to act on them) no notice offers any.
std::shared_ptr<NotificationService> libnotify_service(std::shared_ptr<NotificationActions> actions = nullptr,
                                                       KeepLimits limits = {});

}  // namespace vantrel
