#pragma once

#include "result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// The login entry that starts the app hidden when the person logs in: an XDG
// autostart desktop entry named after the application identifier.

// Where the entry lives: `$XDG_CONFIG_HOME/autostart` when that is an
// absolute path, else `~/.config/autostart`. Either argument may be null.
Result<std::filesystem::path> autostart_entry_path(const char* config_home, const char* home);

// The entry's text, starting `program` with --background. Fails for a path
// that is not UTF-8, which a desktop entry cannot hold.
Result<std::string> autostart_entry_text(const std::filesystem::path& program);

// The entry for this user, from the environment (HOME, else the password database).
Result<std::filesystem::path> user_autostart_entry();

// Writes the entry for `program` in place of any earlier one, atomically:
// the session never reads half an entry.
Status add_autostart_entry(const std::filesystem::path& entry, const std::filesystem::path& program);
// Removes the entry; one that is not there is fine.
Status remove_autostart_entry(const std::filesystem::path& entry);
bool autostart_entry_exists(const std::filesystem::path& entry);

}  // namespace vantrel
