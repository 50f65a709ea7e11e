#pragma once

#include "build_record.h"
#include "command.h"

namespace vantrel {

// Everything the command bodies share for the life of the process.
struct AppState {
    BuildFacts build;
};

CommandTable make_command_table(const AppState& state);

}  // namespace vantrel
