#pragma once

#include "command.h"

#include <corvane/account_store.h>

namespace vantrel {

// list_cache_tag, list_cache_read, list_cache_write and list_cache_clear.
void add_snapshot_commands(CommandTable& table, const corvane::AccountStore& account);

}  // namespace vantrel
