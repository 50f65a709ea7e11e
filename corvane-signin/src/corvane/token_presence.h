#pragma once

#include "credential_store.h"

#include <string>

namespace corvane {

// Whether the credential store keeps a token for a scope, as the account store
// would count it: an item of the scope, locked or not, or an unscoped one the
// scope adopts. Asked by attributes alone, so no secret is loaded and nothing
// is unlocked: a reader that must never see the token, or make the desktop
// ask for the keyring's password, can ask it.
enum class TokenPresence {
    kept,
    none,
    no_store,  // no credential store is there: the settings file is the token's home
    silent,    // one is there but did not answer
};

TokenPresence token_presence(const std::string& application_id, const TokenScope& scope, GCancellable* cancel = nullptr);

}  // namespace corvane
