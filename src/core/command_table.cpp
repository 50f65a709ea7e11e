/*
 * Builds the table in which the dispatcher looks up commands by name: one entry is defined here,
 * and each feature's function is handed the table with just the shared state it takes.
 */
#include "command_table.h"

#include "account_commands.h"
#include "app_commands.h"
#include "attachment_commands.h"
#include "host.h"
#include "list_request_command.h"
#include "notification_commands.h"
#include "settings_commands.h"
#include "sign_in_commands.h"
#include "snapshot_commands.h"
#include "text_export_command.h"
#include "titlebar_commands.h"

namespace vantrel {

// `state` must outlive the returned table, since the `about_info` body keeps a reference to it.
CommandTable make_command_table(AppState& state) {
    CommandTable table{
        {"about_info", {}, Runs::ui,
         [&state](const Args&, Host& host) -> CommandResult {
             // The shell version is read at each call, as no host is at hand while the table is
             // built.
             return build_record(state.build, host.shell_version());
         }},
    };
    add_settings_commands(table, state.settings);
    add_sign_in_commands(table, state.pending_sign_in);
    add_account_commands(table, state.account);
    add_list_request_commands(table, state.account);
    add_snapshot_commands(table, state.account);
    add_attachment_commands(table, state.account);
    add_text_export_commands(table);
    add_notification_commands(table);
    add_titlebar_commands(table);
    add_app_commands(table);
    return table;
}

}  // namespace vantrel
