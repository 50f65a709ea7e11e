#pragma once

#include "command.h"

#include <functional>

namespace vantrel {

// autostart_set, autostart_enabled and app_quit: the app's place in the
// person's session, starting it at login and ending it. Where nothing can be
// quit (the console) app_quit fails saying so.
void add_app_commands(CommandTable& table);

// Makes app_quit end the program this way: the window shell's own way out.
void quit_with(CommandTable& table, std::function<void()> quit);

}  // namespace vantrel
