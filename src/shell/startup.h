#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// The main window's configuration.
struct WindowConfig {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable;
    bool decorated;
    bool visible;
    bool focused;
};

inline constexpr WindowConfig kMainWindow{"main", "List", 1440, 900, 430, 640, true, true, true, true};

// Any argument, the program's own path included, equal to "-V" or "--version".
bool asks_for_version(std::span<char* const> argv);

// Started by a WebDriver service, which passes "--automation".
bool asks_for_automation(std::span<char* const> argv);

std::string version_line();

// What a launch asks for besides the version, from the arguments after the
// program's path.
struct LaunchRequest {
    // --background: start with the window hidden.
    bool background = false;
    // --open-task=<id>: show the window with that task's editor; the last one given counts.
    std::optional<std::string> open_task;
};

LaunchRequest launch_request(std::span<char* const> argv);

// The setting that keeps the process, hidden, when its window closes, and
// lets a later launch hand over to it: exactly true in the settings map.
bool keeps_running_when_closed(const nlohmann::json& settings);

}  // namespace vantrel
