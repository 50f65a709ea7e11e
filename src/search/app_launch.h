#pragma once

#include "result.h"

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::search {

// The running app's name on the session bus, and what it answers there.
inline constexpr const char* kAppBusName = "app.pellory.list";
inline constexpr const char* kAppObjectPath = "/app/pellory/list";
inline constexpr const char* kAppInterface = "app.pellory.list.Window";

// The app's program: beside this one (as in the build folder), else where
// the package puts it, found from this program's own place.
std::optional<std::filesystem::path> app_program();

// Starts the app with `args` without waiting for it; a thread reaps it.
Status start_app(const std::vector<std::string>& args);

// Calls `method` of the running app with `parameters` (a tuple; taken when
// floating), or, when no app holds its name, starts one with `args`. `done`
// runs on the caller's main context with the outcome.
void reach_app(GDBusConnection* bus, const char* method, GVariant* parameters, std::vector<std::string> args,
               std::function<void(Status)> done);

}  // namespace vantrel::search
