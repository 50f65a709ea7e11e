#pragma once

#include <cstdint>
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

}  // namespace vantrel
