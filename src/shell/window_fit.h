#pragma once

#include <cstdint>
#include <optional>

namespace vantrel {

// All sizes in physical pixels.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PixelPoint&) const = default;
};

struct MonitorFacts {
    PixelPoint work_origin;
    PixelSize work_size;
    double scale = 1.0;
};

struct FitInput {
    std::optional<MonitorFacts> monitor;
    PixelSize inner;
    PixelSize outer;
    bool wayland = false;
};

struct FitDecision {
    PixelSize inner;
    // Where the outer frame goes; none on Wayland, where the window is maximised instead.
    std::optional<PixelPoint> outer_position;
    bool maximise = false;
    bool operator==(const FitDecision&) const = default;
};

// What to change so the window opens no larger than its monitor's work area;
// none when nothing changes.
std::optional<FitDecision> fit_to_work_area(const FitInput& input);

// The Wayland decision from GDK_BACKEND and WAYLAND_DISPLAY (either may be null).
bool is_wayland_desktop(const char* gdk_backend, const char* wayland_display);

}  // namespace vantrel
