#include "account_commands.h"

#include "service_context.h"
#include "snapshot_file.h"

#include <corvane/account_site.h>
#include <corvane/outside_json.h>
#include <corvane/site_client.h>

#include <chrono>

namespace vantrel {

namespace {

using namespace std::chrono_literals;
using corvane::UnlockPrompt;

constexpr auto kCallLimit = 30s;
// The site half of a sign-out never holds up the local half for longer than this.
constexpr auto kSignOutLimit = 4s;

Json parse_or_null(const std::string& body) {
    Json parsed = corvane::parse_outside_json(body);
    return parsed.is_discarded() ? Json(nullptr) : parsed;
}

ReplyJson account_reply(long status, const Json& body) {
    ReplyJson reply;
    reply["status"] = status;
    reply["body"] = ReplyJson::parse(body.dump());
    return reply;
}

CommandResult exchange(const corvane::AccountStore& account, const std::string& code, const std::string& verifier) {
    if (auto located = account.settings().locate(); !located) return fail(located.error());
    auto site = corvane::resolve_account_site(account.settings().read());
    if (!site) return fail(site.error());
    const Json body{{"code", code}, {"verifier", verifier}};
    auto reply = corvane::call_account_site({"POST", *site + "/api/token/", std::nullopt, body.dump(), kCallLimit});
    if (!reply) return fail(reply.error());
    const Json parsed = parse_or_null(reply->body);
    if (reply->status < 200 || reply->status > 299) {
        if (parsed.is_object() && parsed.contains("error") && parsed.at("error").is_string()) return fail(parsed.at("error").get<std::string>());
        return fail("The site would not issue a token.");
    }
    if (!parsed.is_object() || !parsed.contains("token") || !corvane::is_usable_token(parsed.at("token"))) {
        return fail("The site did not send a token.");
    }
    if (auto kept = account.keep_token(parsed.at("token").get<std::string>()); !kept) return fail(kept.error());
    return ReplyJson(nullptr);
}

CommandResult ask_site(const corvane::AccountStore& account, std::string_view route, bool forget_on_401) {
    if (auto located = account.settings().locate(); !located) return fail(located.error());
    const corvane::AccountStore::TokenState state = account.token_state(UnlockPrompt::allowed);
    // A token out of reach is not a signed-out account: the person is told why.
    if (state.silent) return fail(std::string(kKeyringSilentForList));
    if (!state.token && state.locked) return fail(std::string(kKeyringLockedForList));
    if (!state.token) return account_reply(0, nullptr);
    const std::string& token = *state.token;
    auto site = corvane::resolve_account_site(state.settings_map);
    if (!site) return fail(site.error());
    auto reply = corvane::call_account_site({"GET", *site + std::string(route), token, std::nullopt, kCallLimit});
    if (!reply) return fail(reply.error());
    if (forget_on_401 && reply->status == 401) {
        if (auto forgotten = account.forget(); !forgotten) return fail(forgotten.error());
    }
    return account_reply(reply->status, parse_or_null(reply->body));
}

CommandResult sign_out(const corvane::AccountStore& account) {
    auto snapshot = snapshot_path(account.settings());
    if (!snapshot) return fail(snapshot.error());
    const Json map = account.settings().read();
    const corvane::TokenScope scope = account.scope(map);
    // The token as the keyring names it now, or as it last did: a keyring
    // that does not answer holds up neither the site half nor the local half.
    const corvane::AccountStore::TokenState state = account.token_state(UnlockPrompt::never);
    if (state.token) {
        if (auto site = corvane::resolve_account_site(map)) {
            // Whatever the site answers, or fails to, the local sign-out goes on.
            (void)corvane::call_account_site({"POST", *site + "/api/sign-out/", *state.token, std::nullopt, kSignOutLimit});
        }
    }
    // The file first: it is what the window and the next start read.
    const Status forgotten = account.forget_in_file();
    const Status cleared = clear_snapshot(*snapshot);
    // A token left in the keyring would sign the next start in again, so its
    // removal decides whether this was a sign-out at all.
    const Status unstored = account.forget_stored(scope, state);
    if (!forgotten) return fail(forgotten.error());
    if (!cleared) return fail(cleared.error());
    if (!unstored) return fail(unstored.error());
    return ReplyJson(nullptr);
}

}  // namespace

void add_account_commands(CommandTable& table, const corvane::AccountStore& account) {
    table.push_back({"account_exchange", {{"code", ArgKind::text}, {"verifier", ArgKind::text}}, Runs::account_site,
                     [&account](const Args& args, Host&) { return exchange(account, args.text("code"), args.text("verifier")); }});
    table.push_back({"account_whoami", {}, Runs::account_site,
                     [&account](const Args&, Host&) { return ask_site(account, "/api/whoami/", true); }});
    table.push_back({"account_destinations", {}, Runs::account_site,
                     [&account](const Args&, Host&) { return ask_site(account, "/api/destinations/", false); }});
    table.push_back({"account_sign_out", {}, Runs::account_site, [&account](const Args&, Host&) { return sign_out(account); }});
    // Off the window's thread, answered from the keyring's reading; a locked keyring is never asked to unlock here.
    table.push_back({"account_signed_in", {}, Runs::quick, [&account](const Args&, Host&) -> CommandResult {
                         if (!account.settings().locate()) return ReplyJson(false);
                         return ReplyJson(account.signed_in(UnlockPrompt::never));
                     }});
}

}  // namespace vantrel
