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

TokenScope AccountStore::scope(const nlohmann::json& settings_map) const {
    TokenScope scope;
    if (auto folder = settings_.folder()) scope.settings_folder = folder->string();
    auto site = resolve_account_site(settings_map);
    // An unusable site is never called; its scope only has to differ from every usable one.
    scope.account_site = site ? *site : "unusable: " + settings_map.value("accountSite", nlohmann::json()).dump();
    scope.service = service_of_(settings_map);
    scope.adopts_unscoped = settings_.is_users_own();
    return scope;
}

AccountStore::TokenState AccountStore::token_state(UnlockPrompt prompt) const {
    const nlohmann::json map = settings_.read();
    const std::optional<std::string> in_file = file_token(map);
    const TokenScope here = scope(map);
    const CredentialStore::Lookup stored = credentials_.lookup(here, prompt);
    if (!stored.available) return {in_file, false};
    if (!in_file) return {stored.token, !stored.token && stored.locked};
    // A token left in the file (written where no store answered) moves into the store.
    if (credentials_.store(here, *in_file, prompt)) {
        // If this removal fails the file keeps a copy, and the next read moves it again.
        (void)settings_.remove({kTokenKey});
    }
    return {in_file, false};
}

Status AccountStore::keep_token(const std::string& token) const {
    if (!credentials_.available()) return settings_.set(kTokenKey, token);
    if (auto stored = credentials_.store(scope(settings_.read()), token, UnlockPrompt::allowed); !stored) return stored;
    // An older token in the file would otherwise move over the new one at the next read.
    if (file_token(settings_.read())) return settings_.remove({kTokenKey});
    return ok();
}

Status AccountStore::forget() const {
    const Status removed = forget_in_file();
    const Status cleared = forget_stored(scope(settings_.read()));
    if (!removed) return removed;
    return cleared;
}

Status AccountStore::forget_in_file() const { return settings_.remove({kTokenKey, "accountState", "accountCache", "accountName"}); }

Status AccountStore::forget_stored(const TokenScope& scope) const { return credentials_.clear(scope); }

}  // namespace corvane
