#pragma once

#include "command.h"

#include <corvane/account_store.h>

#include <string>

namespace vantrel {

// What one operation needs to reach the list service, read afresh at its start.
struct ServiceContext {
    std::string base;  // absolute, its path ending in exactly one "/"
    std::string token;
    bool operator==(const ServiceContext&) const = default;
};

inline constexpr std::string_view kDefaultListApiBase = "https://account.pellory.app/api";

// The written form of a list-service base address, or the refusal text.
Result<std::string> normalise_list_api_base(std::string_view address);

// The list service a settings map points at, as its token's scope names it:
// the written form of `listApiBase` (the default when unset), or the setting
// as it stands when it is unusable.
std::string list_service_of(const Json& settings_map);

// Why a list-service call cannot use the stored sign-in.
inline constexpr std::string_view kSignInFirst = "Sign in with Pellory first";
inline constexpr std::string_view kKeyringLockedForList = "The keyring is locked, so List cannot use its sign-in. Unlock it and try again.";
inline constexpr std::string_view kKeyringSilentForList = "The keyring did not answer, so List cannot use its sign-in.";

// `listApiBase` and the token of a reading of the stored sign-in. A store
// that did not answer gives none: its last answer may be another sign-in's.
Result<ServiceContext> service_context_of(const corvane::AccountStore::TokenState& state);

// The same for the stored sign-in as read now. `prompt` says whether reading
// the token may wait for the credential store to be unlocked.
Result<ServiceContext> service_context(const corvane::AccountStore& account, corvane::UnlockPrompt prompt);

// Fails when the sign-in now differs from the one an operation started with.
Status confirm_service_context(const corvane::AccountStore& account, const ServiceContext& started,
                               corvane::UnlockPrompt prompt);

}  // namespace vantrel
