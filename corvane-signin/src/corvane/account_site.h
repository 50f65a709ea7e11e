#pragma once

#include "result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace corvane {

// The site the account calls go to when the settings name none.
inline constexpr std::string_view kDefaultAccountSite = "https://account.pellory.app";
// The default site's display name; failure texts use it whatever the settings say.
inline constexpr std::string_view kAccountSiteName = "Pellory";

inline constexpr std::string_view kNotSecureText = "The account site is not a secure address, so nothing was sent.";

// An https address, or an http address of this machine's loopback host,
// with an authority that cannot smuggle in credentials or another host.
bool is_secure_address(std::string_view address);

// The account site's base address from the settings map's `accountSite`
// (trimmed, without trailing "/"), the default when none is set, or the
// not-secure refusal.
Result<std::string> resolve_account_site(const nlohmann::json& settings_map);

// Signed in means a text of at least one character; anything else is signed out.
bool is_usable_token(const nlohmann::json& value);

}  // namespace corvane
