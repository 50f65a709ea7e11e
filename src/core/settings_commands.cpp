/*
 * Registers commands that read and write single settings for the window and open an address in the
 * browser. Each settings handler checks its key first, so a refused key never reaches the file.
 * Both hold `settings` by reference, so it must outlive the table.
 */
#include "settings_commands.h"

#include <corvane/browser.h>

namespace vantrel {

namespace {

constexpr const char* kNotForTheWindow = "That setting is not available to the window.";

}  // namespace

void add_settings_commands(CommandTable& table, const corvane::SettingsFile& settings) {
    // Off the window's thread, since they read and write (and flush) the file; in one lane, so in the order they came.
    table.push_back({"get_setting", {{"key", ArgKind::text}}, Runs::quick,
                     [&settings](const Args& args, Host&) -> CommandResult {
                         const std::string& key = args.text("key");
                         if (!corvane::window_may_read(key)) return fail(kNotForTheWindow);
                         const Json map = settings.read();
                         const auto found = map.find(key);
                         // A key that is not stored and one stored as null both answer null, so
                         // the page cannot tell them apart.
                         return found == map.end() ? ReplyJson(nullptr) : ReplyJson(*found);
                     },
                     Lane::settings});
    table.push_back({"set_setting", {{"key", ArgKind::text}, {"value", ArgKind::json_value}}, Runs::quick,
                     [&settings](const Args& args, Host&) -> CommandResult {
                         const std::string& key = args.text("key");
                         if (!corvane::window_may_write(key)) return fail(kNotForTheWindow);
                         // A failed write passes on its own error text; success answers null, not
                         // the stored value.
                         if (auto written = settings.set(key, args.value("value")); !written) return fail(written.error());
                         return ReplyJson(nullptr);
                     },
                     Lane::settings});
    // This one is in no settings lane, so its order against the two above is not kept.
    table.push_back({"open_in_browser", {{"url", ArgKind::text}}, Runs::ui,
                     [](const Args& args, Host&) -> CommandResult {
                         if (auto opened = corvane::open_in_browser(args.text("url")); !opened) return fail(opened.error());
                         return ReplyJson(nullptr);
                     }});
}

}  // namespace vantrel
