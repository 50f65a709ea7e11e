#pragma once

#include "credential_store.h"
#include "result.h"
#include "settings.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane {

// The one place that reads, keeps and forgets the account token. Its home is
// the credential store; the settings file's `accountToken` is used only where
// no credential store answers. Nothing is cached: another process of the
// application may sign in or out at any moment.
class AccountStore {
public:
    // The address of the service a token is sent to, as the settings map configures it.
    using ServiceOf = std::function<std::string(const nlohmann::json& settings_map)>;

    AccountStore(const SettingsFile& settings, const CredentialStore& credentials, ServiceOf service_of)
        : settings_(settings), credentials_(credentials), service_of_(std::move(service_of)) {}

    struct TokenState {
        std::optional<std::string> token;
        // The credential store holds this configuration's token but keeps it
        // locked: still signed in, the token out of reach until it is unlocked.
        bool locked = false;
    };

    // The token, read afresh; none when signed out. A token still in the
    // settings file moves into the credential store when that store can take
    // it without an unlock prompt (or, with `allowed`, after one).
    TokenState token_state(UnlockPrompt prompt) const;
    std::optional<std::string> token(UnlockPrompt prompt) const { return token_state(prompt).token; }
    // Signed in while a token is kept, locked away or not.
    bool signed_in(UnlockPrompt prompt) const {
        const TokenState state = token_state(prompt);
        return state.token.has_value() || state.locked;
    }

    // Stores the token exactly as the site sent it. With a credential store
    // present the file never receives it, even when the store refuses.
    Status keep_token(const std::string& token) const;

    // Removes the token and the account keys of the settings file in one
    // rewrite (the file is written even when none was there).
    Status forget() const;
    // The two halves of forgetting: the settings file's keys, and the token
    // kept in the credential store for `scope`.
    Status forget_in_file() const;
    Status forget_stored(const TokenScope& scope) const;

    const SettingsFile& settings() const { return settings_; }

    // The configuration the token of `settings_map` belongs to.
    TokenScope scope(const nlohmann::json& settings_map) const;

private:
    const SettingsFile& settings_;
    const CredentialStore& credentials_;
    ServiceOf service_of_;
};

}  // namespace corvane
