/*
 * Reads the command line and the settings map for what a launch asks for, without acting on it.
 * The version and automation checks look through the whole argument list, while launch_request
 * skips the program's path.
 */
#include "startup.h"

#include "app_identity.h"

namespace vantrel {

namespace {

bool has_argument(std::span<char* const> argv, std::initializer_list<std::string_view> wanted) {
    for (const char* arg : argv) {
        if (!arg) continue;
        for (std::string_view candidate : wanted) {
            if (candidate == arg) return true;
        }
    }
    return false;
}

}  // namespace

bool asks_for_version(std::span<char* const> argv) { return has_argument(argv, {"-V", "--version"}); }

bool asks_for_automation(std::span<char* const> argv) { return has_argument(argv, {"--automation"}); }

std::string version_line() { return std::string(kPackageName) + " " + std::string(kVersion) + "\n"; }

LaunchRequest launch_request(std::span<char* const> argv) {
    constexpr std::string_view open_task = "--open-task=";
    LaunchRequest request;
    // An empty argv has no path to skip, and subspan(1) on it would be undefined.
    for (const char* arg : argv.subspan(argv.empty() ? 0 : 1)) {
        if (!arg) continue;
        const std::string_view text(arg);
        if (text == "--background") request.background = true;
        // "--open-task=7" gives "7"; with nothing after the sign the request holds an empty ID,
        // which still counts as given.
        if (text.starts_with(open_task)) request.open_task = std::string(text.substr(open_task.size()));
    }
    return request;
}

bool keeps_running_when_closed(const nlohmann::json& settings) {
    if (!settings.is_object()) return false;
    // The dotted name is one flat key, not a path; a string "true" or a 1 counts as false.
    const auto found = settings.find("ui.list.background");
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace vantrel
