#include "snapshot_commands.h"

#include "account_tag.h"
#include "snapshot_file.h"

namespace vantrel {

namespace {

using corvane::AccountStore;

// The account tag of a reading of the sign-in, or none.
Result<std::optional<std::string>> tag_of(const AccountStore::TokenState& state) {
    auto context = service_context_of(state);
    if (!context) return std::optional<std::string>();
    auto tag = account_tag(*context);
    if (!tag) return fail(tag.error());
    return std::optional<std::string>(std::move(*tag));
}

// Never asks for the unlock: the page asks these on its own, without the person.
AccountStore::TokenState sign_in(const AccountStore& account) { return account.token_state(corvane::UnlockPrompt::never); }

CommandResult tag(const AccountStore& account) {
    auto current = current_account_tag(account, corvane::UnlockPrompt::never);
    if (!current) return fail(current.error());
    if (!*current) return ReplyJson(nullptr);
    return ReplyJson(std::move(**current));
}

CommandResult read(const AccountStore& account) {
    auto snapshot = snapshot_path(account.settings());
    if (!snapshot) return fail(snapshot.error());
    const AccountStore::TokenState state = sign_in(account);
    auto current = tag_of(state);
    if (!current) return fail(current.error());
    // Without a tag the snapshot goes only when nobody is signed in: one of a
    // sign-in whose token is locked away, or that the keyring did not name in
    // time, stays for when it answers.
    if (!*current && (state.locked || state.silent)) return ReplyJson(nullptr);
    auto entry = read_snapshot_json(*snapshot, *current);
    if (!entry) return ReplyJson(nullptr);
    return Reply::written(std::move(*entry));
}

CommandResult write(const AccountStore& account, const std::string& text, const std::optional<std::string>& expected) {
    const AccountStore::TokenState state = sign_in(account);
    auto current = tag_of(state);
    if (!current) return fail(current.error());
    if (!*current) return fail(std::string(state.silent ? kKeyringSilentForList : kSignInFirst));
    if (!expected || *expected != **current) return fail("The sign-in changed while this was read");
    auto snapshot = snapshot_path(account.settings());
    if (!snapshot) return fail(snapshot.error());
    if (auto written = write_snapshot(*snapshot, **current, text); !written) return fail(written.error());
    return ReplyJson(nullptr);
}

CommandResult clear(const AccountStore& account) {
    auto snapshot = snapshot_path(account.settings());
    if (!snapshot) return fail(snapshot.error());
    if (auto cleared = clear_snapshot(*snapshot); !cleared) return fail(cleared.error());
    return ReplyJson(nullptr);
}

}  // namespace

void add_snapshot_commands(CommandTable& table, const AccountStore& account) {
    // Off the window's thread: they read the keyring and move files of up to
    // 64 MiB. The page waits for each before it sends the next, and the lane
    // keeps them in the order they came all the same.
    table.push_back({"list_cache_tag", {}, Runs::quick, [&account](const Args&, Host&) { return tag(account); }});
    table.push_back({"list_cache_read", {}, Runs::quick, [&account](const Args&, Host&) { return read(account); }, Lane::snapshot});
    table.push_back({"list_cache_write", {{"text", ArgKind::text}, {"tag", ArgKind::optional_text}}, Runs::quick,
                     [&account](const Args& args, Host&) { return write(account, args.text("text"), args.optional_text("tag")); },
                     Lane::snapshot});
    table.push_back({"list_cache_clear", {}, Runs::quick, [&account](const Args&, Host&) { return clear(account); }, Lane::snapshot});
}

}  // namespace vantrel
