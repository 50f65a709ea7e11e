#pragma once

#include "result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// GLib's own forward declaration, so that callers need no GLib header.
typedef struct _GCancellable GCancellable;

namespace corvane {

// Whether a call may wait for the desktop to ask the user to unlock the
// store. The UI thread must never wait for that.
enum class UnlockPrompt { never, allowed };

// A call's leave to show the unlock prompt, taken when the call begins. The
// process shows one prompt at a time: a call that began while one was showing,
// or before one that began since, takes that prompt's outcome instead of
// showing another.
struct PromptLeave {
    UnlockPrompt prompt = UnlockPrompt::never;
    std::uint64_t round = 0;
};
PromptLeave prompt_leave(UnlockPrompt prompt);
// Whether the process is showing an unlock prompt now, or ended one less than `since` ago.
bool unlock_prompt_showing(std::chrono::steady_clock::duration since);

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

// What the user reads when the store keeps the token out of reach.
inline constexpr const char* kKeyringLocked = "The keyring is locked, so List is still signed in. Unlock it and try again.";
inline constexpr const char* kKeyringSilent = "The keyring did not answer, so List is still signed in.";
inline constexpr const char* kSignedInAgain = "List was signed in again meanwhile, so it is still signed in.";

// The account token in the desktop's credential store (the Secret Service),
// one item per scope under the application identifier. Every call may be
// cut short through `cancel`.
class CredentialStore {
public:
    explicit CredentialStore(std::string application_id) : application_id_(std::move(application_id)) {}

    struct Lookup {
        bool available = false;  // a Secret Service answered
        bool silent = false;     // one is there but did not answer
        bool locked = false;     // it holds an item it would not show without unlocking
        std::optional<std::string> token;
    };

    Lookup lookup(const TokenScope& scope, PromptLeave leave, GCancellable* cancel = nullptr) const;
    // Whether a Secret Service is there at all (one that does not answer is there).
    bool available(GCancellable* cancel = nullptr) const;
    // Fails with the store's own text when it cannot keep the token (locked included).
    Status store(const TokenScope& scope, const std::string& token, PromptLeave leave, GCancellable* cancel = nullptr) const;

    // Says, just before an item is removed, whether what it holds is still
    // the token to remove (none when it could not be read).
    using StillToRemove = std::function<bool(const std::optional<std::string>& held)>;
    // Removes the scope's token, and an unscoped one the scope adopts. Fails,
    // leaving the token, when the store keeps it locked or does not answer,
    // or when the token is no longer the one to remove.
    Status clear(const TokenScope& scope, PromptLeave leave, const StillToRemove& still_to_remove = {},
                 GCancellable* cancel = nullptr) const;

private:
    std::string application_id_;
};

}  // namespace corvane
