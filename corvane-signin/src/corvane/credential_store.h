#pragma once

#include "result.h"

#include <optional>
#include <string>

namespace corvane {

// Whether a call may wait for the desktop to ask the user to unlock the
// store. The UI thread must never wait for that.
enum class UnlockPrompt { never, allowed };

// Where a token belongs: the settings folder of the configuration that signed
// in, the account site that issued it and the service it is sent to. A token
// is found only for its own scope, so it never reaches another site.
struct TokenScope {
    std::string settings_folder;
    std::string account_site;
    std::string service;
    // Whether a token kept before tokens were scoped belongs here: it moves
    // into this scope at its first read.
    bool adopts_unscoped = false;
};

// The account token in the desktop's credential store (the Secret Service),
// one item per scope under the application identifier.
class CredentialStore {
public:
    explicit CredentialStore(std::string application_id) : application_id_(std::move(application_id)) {}

    struct Lookup {
        bool available = false;  // a Secret Service answered
        bool locked = false;     // it holds an item it would not show without unlocking
        std::optional<std::string> token;
    };

    Lookup lookup(const TokenScope& scope, UnlockPrompt prompt) const;
    // Whether a Secret Service answers at all.
    bool available() const;
    // Fails with the store's own text when it cannot keep the token (locked included).
    Status store(const TokenScope& scope, const std::string& token, UnlockPrompt prompt) const;
    // Removes the scope's token, and an unscoped one the scope adopts.
    Status clear(const TokenScope& scope) const;

private:
    std::string application_id_;
};

}  // namespace corvane
