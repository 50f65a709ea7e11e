#include "account_store.h"

#include "account_site.h"

namespace corvane {

namespace {

constexpr std::string_view kTokenKey = "accountToken";

std::optional<std::string> file_token(const nlohmann::json& map) {
    const auto found = map.find(std::string(kTokenKey));
    if (found == map.end() || !is_usable_token(*found)) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<std::string> AccountStore::token(UnlockPrompt prompt) const {
    const std::optional<std::string> in_file = file_token(settings_.read());
    const CredentialStore::Lookup stored = credentials_.lookup(prompt);
    if (!stored.available) return in_file;
    if (!in_file) return stored.token;
    // A token left in the file (written where no store answered) moves into the store.
    if (credentials_.store(*in_file, prompt)) {
        // If this removal fails the file keeps a copy, and the next read moves it again.
        (void)settings_.remove({kTokenKey});
    }
    return in_file;
}

Status AccountStore::keep_token(const std::string& token) const {
    if (!credentials_.available()) return settings_.set(kTokenKey, token);
    if (auto stored = credentials_.store(token, UnlockPrompt::allowed); !stored) return stored;
    // An older token in the file would otherwise move over the new one at the next read.
    if (file_token(settings_.read())) return settings_.remove({kTokenKey});
    return ok();
}

Status AccountStore::forget() const {
    const Status cleared = credentials_.clear();
    const Status removed = settings_.remove({kTokenKey, "accountState", "accountCache", "accountName"});
    if (!removed) return removed;
    return cleared;
}

}  // namespace corvane
