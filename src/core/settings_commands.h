#pragma once

#include "command.h"

#include <corvane/settings.h>

namespace vantrel {

// get_setting, set_setting and open_in_browser.
void add_settings_commands(CommandTable& table, const corvane::SettingsFile& settings);

}  // namespace vantrel
