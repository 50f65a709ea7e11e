#pragma once

#include "command.h"

#include <corvane/account_store.h>

namespace vantrel {

// account_exchange, account_whoami, account_destinations, account_sign_out and account_signed_in.
void add_account_commands(CommandTable& table, const corvane::AccountStore& account);

}  // namespace vantrel
