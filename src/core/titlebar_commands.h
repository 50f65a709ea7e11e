#pragma once

#include "command.h"

namespace vantrel {

// titlebar_default, titlebar_appearance, titlebar_install,
// titlebar_set_max_button and titlebar_max_hovered, answered by the window
// the page lives in.
void add_titlebar_commands(CommandTable& table);

}  // namespace vantrel
