#include "app_commands.h"

#include "app_identity.h"
#include "autostart.h"

#include <algorithm>
#include <system_error>

namespace vantrel {

namespace {

// The window's program: the one named after the package beside the running
// program, which is that program itself in the window and its neighbour in
// the console.
Result<std::filesystem::path> window_program() {
    std::error_code error;
    const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("The program's location is unknown: " + error.message());
    return running.parent_path() / std::string(kPackageName);
}

CommandResult set_autostart(const Json& enabled) {
    if (!enabled.is_boolean()) return fail("Starting at login is either on or off.");
    auto entry = user_autostart_entry();
    if (!entry) return fail("Could not change starting at login: " + entry.error());
    if (enabled.get<bool>()) {
        auto program = window_program();
        if (!program) return fail("Could not start " + std::string(kProductName) + " at login: " + program.error());
        if (auto added = add_autostart_entry(*entry, *program); !added) {
            return fail("Could not start " + std::string(kProductName) + " at login: " + added.error());
        }
    } else if (auto removed = remove_autostart_entry(*entry); !removed) {
        return fail("Could not stop " + std::string(kProductName) + " starting at login: " + removed.error());
    }
    return ReplyJson(nullptr);
}

}  // namespace

void add_app_commands(CommandTable& table) {
    // Off the window's thread, as they touch the disk; in the settings' lane,
    // so that a change and a read that follows it keep their order.
    table.push_back({"autostart_set", {{"enabled", ArgKind::json_value}}, Runs::quick,
                     [](const Args& args, Host&) -> CommandResult { return set_autostart(args.value("enabled")); },
                     Lane::settings});
    table.push_back({"autostart_enabled", {}, Runs::quick,
                     [](const Args&, Host&) -> CommandResult {
                         auto entry = user_autostart_entry();
                         return ReplyJson(entry && autostart_entry_exists(*entry));
                     },
                     Lane::settings});
    table.push_back({"app_quit", {}, Runs::ui,
                     [](const Args&, Host&) -> CommandResult { return fail("There is no window to quit."); }});
}

void quit_with(CommandTable& table, std::function<void()> quit) {
    const auto found = std::find_if(table.begin(), table.end(), [](const Command& command) { return command.name == "app_quit"; });
    if (found == table.end()) return;
    found->body = [quit = std::move(quit)](const Args&, Host&) -> CommandResult {
        quit();
        return ReplyJson(nullptr);
    };
}

}  // namespace vantrel
