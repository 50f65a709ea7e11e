#pragma once

#include "build_record.h"
#include "command.h"

#include <corvane/loopback.h>
#include <corvane/settings.h>

namespace vantrel {

// Everything the command bodies share for the life of the process.
struct AppState {
    explicit AppState(BuildFacts facts) : build(std::move(facts)) {}

    BuildFacts build;
    corvane::SettingsFile settings{std::string(kApplicationId)};
    corvane::PendingSignIn pending_sign_in;
};

CommandTable make_command_table(AppState& state);

}  // namespace vantrel
