#include "command_table.h"

#include "host.h"

namespace vantrel {

CommandTable make_command_table(const AppState& state) {
    return {
        {"about_info", {}, Runs::ui,
         [&state](const Args&, Host& host) -> CommandResult {
             return build_record(state.build, host.shell_version());
         }},
    };
}

}  // namespace vantrel
