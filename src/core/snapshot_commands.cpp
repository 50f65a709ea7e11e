#include "snapshot_commands.h"

#include "account_tag.h"
#include "snapshot_file.h"

namespace vantrel {

namespace {

// All four run on the UI thread, where a locked credential store is never asked to unlock.
constexpr auto kNeverPrompt = corvane::UnlockPrompt::never;

CommandResult tag(const corvane::AccountStore& account) {
    auto current = current_account_tag(account, kNeverPrompt);
    if (!current) return fail(current.error());
    if (!*current) return ReplyJson(nullptr);
    return ReplyJson(std::move(**current));
}

CommandResult read(const corvane::AccountStore& account) {
    auto snapshot = snapshot_path(account.settings());
    if (!snapshot) return fail(snapshot.error());
    auto current = current_account_tag(account, kNeverPrompt);
    if (!current) return fail(current.error());
    // The snapshot of a sign-in whose token is locked away stays for when it is unlocked.
    if (!*current && account.token_state(kNeverPrompt).locked) return ReplyJson(nullptr);
    auto entry = read_snapshot_json(*snapshot, *current);
    if (!entry) return ReplyJson(nullptr);
    return Reply::written(std::move(*entry));
}

CommandResult write(const corvane::AccountStore& account, const std::string& text, const std::optional<std::string>& expected) {
    auto current = current_account_tag(account, kNeverPrompt);
    if (!current) return fail(current.error());
    if (!*current) return fail("Sign in with Pellory first");
    if (!expected || *expected != **current) return fail("The sign-in changed while this was read");
    auto snapshot = snapshot_path(account.settings());
    if (!snapshot) return fail(snapshot.error());
    if (auto written = write_snapshot(*snapshot, **current, text); !written) return fail(written.error());
    return ReplyJson(nullptr);
}

CommandResult clear(const corvane::AccountStore& account) {
    auto snapshot = snapshot_path(account.settings());
    if (!snapshot) return fail(snapshot.error());
    if (auto cleared = clear_snapshot(*snapshot); !cleared) return fail(cleared.error());
    return ReplyJson(nullptr);
}

}  // namespace

void add_snapshot_commands(CommandTable& table, const corvane::AccountStore& account) {
    table.push_back({"list_cache_tag", {}, Runs::ui, [&account](const Args&, Host&) { return tag(account); }});
    table.push_back({"list_cache_read", {}, Runs::ui, [&account](const Args&, Host&) { return read(account); }});
    table.push_back({"list_cache_write", {{"text", ArgKind::text}, {"tag", ArgKind::optional_text}}, Runs::ui,
                     [&account](const Args& args, Host&) { return write(account, args.text("text"), args.optional_text("tag")); }});
    table.push_back({"list_cache_clear", {}, Runs::ui, [&account](const Args&, Host&) { return clear(account); }});
}

}  // namespace vantrel
