#pragma once

#include "command.h"

namespace vantrel {

// list_notify: one desktop notification, now, through the host's service;
// one about a task (todoId) offers the task's actions where the desktop can.
void add_notification_commands(CommandTable& table);

}  // namespace vantrel
