/*
 * Settles the sign-in state from the settings file first and the keyring second, so a usable token
 * in the file answers without a keyring call.
 */
#include "sign_in_check.h"

#include "app_identity.h"
#include "service_context.h"

#include <corvane/account_site.h>
#include <corvane/account_store.h>
#include <corvane/token_presence.h>

namespace vantrel::search {

SignIn check_sign_in(const corvane::SettingsFile& settings, GCancellable* cancel) {
    const nlohmann::json map = settings.read();
    const auto in_file = map.find("accountToken");
    if (in_file != map.end() && corvane::is_usable_token(*in_file)) return SignIn::signed_in;
    const corvane::TokenScope scope = corvane::scope_of(settings, list_service_of, map);
    switch (corvane::token_presence(std::string(kApplicationId), scope, cancel)) {
    case corvane::TokenPresence::kept: return SignIn::signed_in;
    // Silence is kept apart from absence, so a keyring that gave no answer does not read as a
    // sign-out.
    case corvane::TokenPresence::silent: return SignIn::unknown;
    case corvane::TokenPresence::none:
    case corvane::TokenPresence::no_store: break;
    }
    return SignIn::signed_out;
}

}  // namespace vantrel::search
