#pragma once

#include "command.h"
#include "service_context.h"

#include <corvane/account_store.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Fixed in every build: snapshots written under another label are discarded at their first read.
inline constexpr std::string_view kCacheLabel = "vantrel-list-cache/1";

// 64 lower-case hexadecimal digits of SHA-256 over the cache label, the
// normalised base address, a line feed and the token. It changes with every
// new sign-in and with every change of the base address.
Result<std::string> account_tag(const ServiceContext& context);

// The tag of the stored sign-in, or none when no usable sign-in is stored.
Result<std::optional<std::string>> current_account_tag(const corvane::AccountStore& account, corvane::UnlockPrompt prompt);

}  // namespace vantrel
