#pragma once

#include "result.h"

#include <optional>
#include <string>

namespace corvane {

// Whether a call may wait for the desktop to ask the user to unlock the
// store. The UI thread must never wait for that.
enum class UnlockPrompt { never, allowed };

// The account token in the desktop's credential store (the Secret Service),
// one item under the application identifier.
class CredentialStore {
public:
    explicit CredentialStore(std::string application_id) : application_id_(std::move(application_id)) {}

    struct Lookup {
        bool available = false;  // a Secret Service answered
        bool locked = false;     // it holds an item it would not show without unlocking
        std::optional<std::string> token;
    };

    Lookup lookup(UnlockPrompt prompt) const;
    // Whether a Secret Service answers at all.
    bool available() const;
    // Fails with the store's own text when it cannot keep the token (locked included).
    Status store(const std::string& token, UnlockPrompt prompt) const;
    Status clear() const;

private:
    std::string application_id_;
};

}  // namespace corvane
