/*
 * Lets the page save text under a path chosen in a dialog, and replies with that path. The size is
 * checked before the dialog opens, so nobody picks a place for text that would be refused.
 */
#include "text_export_command.h"

#include "host.h"
#include "list_reply.h"
#include "transfer_rules.h"
#include "user_file.h"

namespace vantrel {

namespace {

CommandResult save_text_file(const Args& args, Host& host) {
    const std::string& contents = args.text("contents");
    if (contents.size() > kExportLimit) return fail("that is too much text to save as one file");
    const std::string suggested = safe_file_name(args.text("suggestedName"));
    auto chosen = host.choose_file_to_save("Export", suggested, {{"CSV", "*.csv"}, {"All files", "*"}});
    if (!chosen) return fail(chosen.error());
    // A result without a path is a success with a null reply, which keeps it apart from a failure.
    if (!*chosen) return ReplyJson(nullptr);
    const std::string path = utf8_lossy((*chosen)->string());
    if (auto written = write_user_file(**chosen, contents); !written) return fail("could not write " + path + ": " + written.error());
    return ReplyJson(path);
}

}  // namespace

void add_text_export_commands(CommandTable& table) {
    table.push_back({"save_text_file", {{"suggestedName", ArgKind::text}, {"contents", ArgKind::text}}, Runs::waiting, save_text_file});
}

}  // namespace vantrel
