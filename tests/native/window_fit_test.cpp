/*
 * Checks the window-fitting arithmetic and the Wayland choice as plain functions, with no window
 * or display. Each case pairs a monitor's work area and scale, the inner and outer window sizes
 * and a Wayland flag with the expected decision.
 */
#include "window_fit.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct FitCase {
    const char* name;
    FitInput input;
    // No value means the window is left alone; a decision without a position resizes but does not
    // move it.
    std::optional<FitDecision> expected;
};

MonitorFacts monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
    return MonitorFacts{{x, y}, {w, h}, scale};
}

// The frame is outer minus inner: 1456x939 around 1440x900 is 16x39, so a 1366x728 area leaves
// 1350x689. The smallest size, 430x640, grows with the scale: at 1.5 the height stops at 960.
// Centring there gives x = (2880 - 2184) / 2 = 348, and y stays at 0 because the window overhangs.
TEST(FitToWorkArea, Decides) {
    const FitCase cases[] = {
        {"too large shrinks to the work area and is placed at its origin",
                {monitor(0, 0, 1366, 728, 1.0), {1440, 900}, {1456, 939}, false},
                FitDecision{{1350, 689}, PixelPoint{0, 0}, false}},
        {"a window that fits keeps its size and position",
                {monitor(0, 0, 1366, 728, 1.0), {1200, 650}, {1216, 689}, false}, std::nullopt},
        {"never below the smallest fitted size at scale 1.5, even overhanging",
                {monitor(0, 0, 2880, 900, 1.5), {2160, 1350}, {2184, 1400}, false},
                FitDecision{{2160, 960}, PixelPoint{348, 0}, false}},
        {"no monitor facts leaves the window alone",
                {std::nullopt, {1440, 900}, {1456, 939}, false}, std::nullopt},
        {"centred in a work area that does not start at the origin",
                {monitor(1920, 40, 1600, 800, 1.0), {1440, 900}, {1440, 900}, false},
                FitDecision{{1440, 800}, PixelPoint{1920 + 80, 40}, false}},
        {"on Wayland the margin comes off first and the window is maximised, not moved",
                {monitor(0, 0, 1366, 768, 1.0), {1440, 900}, {1440, 900}, true},
                FitDecision{{1270, 672}, std::nullopt, true}},
        {"a frame larger than the work area saturates to the smallest size",
                {monitor(0, 0, 300, 200, 1.0), {1440, 900}, {1840, 1200}, false},
                FitDecision{{430, 640}, PixelPoint{0, 0}, false}},
        {"outer smaller than inner counts as no frame",
                {monitor(0, 0, 1000, 700, 1.0), {1440, 900}, {10, 10}, false},
                FitDecision{{1000, 700}, PixelPoint{0, 0}, false}},
    };
    for (const FitCase& c : cases) EXPECT_EQ(fit_to_work_area(c.input), c.expected) << c.name;
}

// Only the first backend entry counts, trimmed and case-sensitive: " x11 ,wayland" is not Wayland,
// while "X11" leaves the choice to the display.
TEST(WaylandDecision, FollowsBackendAndDisplay) {
    struct Case {
        const char* backend;
        const char* display;
        bool wayland;
    } cases[] = {
        {nullptr, nullptr, false},       {nullptr, "wayland-0", true},   {nullptr, "", false},
        {"x11", "wayland-0", false},     {" x11 ,wayland", "wayland-0", false},
        {"wayland,x11", "wayland-0", true}, {"X11", "wayland-0", true},  {"", "wayland-0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_wayland_desktop(c.backend, c.display), c.wayland)
            << (c.backend ? c.backend : "(unset)") << " / " << (c.display ? c.display : "(unset)");
    }
}

}  // namespace
}  // namespace vantrel
