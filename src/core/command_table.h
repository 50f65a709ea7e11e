#pragma once

#include "build_record.h"
#include "command.h"

#include <corvane/settings.h>

namespace vantrel {

// Everything the command bodies share for the life of the process.
struct AppState {
    BuildFacts build;
    corvane::SettingsFile settings{std::string(kApplicationId)};
};

CommandTable make_command_table(const AppState& state);

}  // namespace vantrel
