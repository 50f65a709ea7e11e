#pragma once

#include "credential_store.h"
#include "result.h"
#include "settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// The one place that reads, keeps and forgets the account token. Its home is
// the credential store; the settings file's `accountToken` is used only where
// no credential store answers.
//
// Every call to the credential store runs on the store's own thread, one at
// a time. What it last read is kept in memory, but another process of the
// application may sign in or out at any moment, so each question reads it
// again there (questions that arrive together share one reading) and waits
// for that reading a short while. A store that does not answer in time
// leaves the last reading standing: still signed in, the snapshot kept.
class AccountStore {
public:
    // The address of the service a token is sent to, as the settings map configures it.
    using ServiceOf = std::function<std::string(const nlohmann::json& settings_map)>;

    AccountStore(const SettingsFile& settings, const CredentialStore& credentials, ServiceOf service_of);
    // Cuts short what the store's thread is waiting on, and joins it.
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    struct TokenState {
        std::optional<std::string> token;
        // The credential store holds this configuration's token but keeps it
        // locked: still signed in, the token out of reach until it is unlocked.
        bool locked = false;
        // The credential store did not answer in time: the fields above are
        // its last answer, if it ever gave one (`known`).
        bool silent = false;
        bool known = true;
        // The settings map the token was read with.
        nlohmann::json settings_map = nlohmann::json::object();
    };

    // Starts the first reading at once, so that the window's first questions
    // find it done or under way.
    void prime() const;

    // The token as read after this call began; none when signed out. A token
    // still in the settings file moves into the credential store when that
    // store can take it without an unlock prompt (or, with `allowed`, after one).
    TokenState token_state(UnlockPrompt prompt) const;
    // The token as read now; none also when the store did not answer.
    std::optional<std::string> token(UnlockPrompt prompt) const {
        TokenState state = token_state(prompt);
        return state.silent ? std::nullopt : std::move(state.token);
    }
    // Signed in while a token is kept, locked away or not. A store that does
    // not answer leaves its last answer standing, and signed in when it never
    // gave one: only it could say otherwise.
    bool signed_in(UnlockPrompt prompt) const {
        const TokenState state = token_state(prompt);
        return state.token.has_value() || state.locked || !state.known;
    }

    // Stores the token exactly as the site sent it. With a credential store
    // present the file never receives it, even when the store refuses.
    Status keep_token(const std::string& token) const;

    // Removes the token and the account keys of the settings file in one
    // rewrite (the file is written even when none was there), and the token
    // kept in the credential store, asking for the unlock where it is locked.
    Status forget() const;
    // The two halves of forgetting: the settings file's keys, and the token
    // `state` read for `scope`. The second fails, the token kept, when the
    // store stays locked or does not answer; the removal it started then
    // still goes on when the store answers, unless a newer sign-in has kept
    // a token since.
    Status forget_in_file() const;
    Status forget_stored(const TokenScope& scope, const TokenState& state) const;

    const SettingsFile& settings() const { return settings_; }

    // The configuration the token of `settings_map` belongs to.
    TokenScope scope(const nlohmann::json& settings_map) const;

    struct Keeper;

private:
    const SettingsFile& settings_;
    std::shared_ptr<Keeper> keeper_;
};

// The configuration the token of `settings_map` belongs to, for a reader that
// keeps no account store of its own.
TokenScope scope_of(const SettingsFile& settings, const AccountStore::ServiceOf& service_of, const nlohmann::json& settings_map);

}  // namespace corvane
