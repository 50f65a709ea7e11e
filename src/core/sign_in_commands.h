#pragma once

#include "command.h"

#include <corvane/loopback.h>

namespace vantrel {

// begin_sign_in, await_sign_in and cancel_sign_in over the process's pending sign-in.
void add_sign_in_commands(CommandTable& table, corvane::PendingSignIn& pending);

// A Callback as the page receives it: all three members, null when absent.
ReplyJson callback_record(const corvane::Callback& callback);

}  // namespace vantrel
