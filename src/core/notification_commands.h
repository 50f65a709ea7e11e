#pragma once

#include "command.h"

namespace vantrel {

// list_notify: one desktop notification, now, through the host's service.
void add_notification_commands(CommandTable& table);

}  // namespace vantrel
