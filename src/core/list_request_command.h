#pragma once

#include "command.h"

#include <corvane/account_store.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Fails unless the method is one the proxy sends.
Status check_method(std::string_view method);

// The compact form of a request body with its records' keys in byte order,
// or "The request is too large".
Result<std::string> serialise_request_body(const Json& body);

// The header line `name` (If-None-Match, If-Match) carrying a conditional
// tag, or "The entity tag is invalid".
Result<std::string> entity_tag_header(std::string_view name, std::string_view tag);

// list_request: the authenticated proxy to the list service.
void add_list_request_commands(CommandTable& table, const corvane::AccountStore& account);

}  // namespace vantrel
