#pragma once

namespace vantrel {

// The whole program: the version switch, or the window until it closes.
// Returns the process's exit status.
int run_app(int argc, char** argv);

}  // namespace vantrel
