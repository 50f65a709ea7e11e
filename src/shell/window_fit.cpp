/*
 * Works out whether a window must shrink to suit its monitor, and where it then goes. The fit is
 * plain arithmetic on physical pixels: it subtracts the frame from the work area, limits the inner
 * size and, if that changed anything, either centres the outer frame or asks for maximising on
 * Wayland. The caller supplies the Wayland flag; the last function derives such an answer from two
 * environment values.
 */
#include "window_fit.h"

#include <corvane/text.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace vantrel {

namespace {

std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

std::uint32_t to_u32_toward_zero(double value) {
    if (!(value > 0)) return 0;  // negative and NaN give 0
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(std::trunc(value));
}

std::int32_t clamp_to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<FitDecision> fit_to_work_area(const FitInput& input) {
    if (!input.monitor) return std::nullopt;
    const MonitorFacts& monitor = *input.monitor;
    const double s = monitor.scale;

    const std::uint32_t frame_w = saturating_sub(input.outer.width, input.inner.width);
    const std::uint32_t frame_h = saturating_sub(input.outer.height, input.inner.height);
    const std::uint32_t min_w = to_u32_toward_zero(430.0 * s);
    const std::uint32_t min_h = to_u32_toward_zero(640.0 * s);
    const std::uint32_t margin = to_u32_toward_zero(96.0 * s);

    std::uint32_t area_w = monitor.work_size.width;
    std::uint32_t area_h = monitor.work_size.height;
    if (input.wayland) {
        area_w = saturating_sub(area_w, margin);
        area_h = saturating_sub(area_h, margin);
    }
    const std::uint32_t available_w = saturating_sub(area_w, frame_w);
    const std::uint32_t available_h = saturating_sub(area_h, frame_h);

    // Shrinks but never grows: an inner width of 1440 with 1280 available gives 1280, and one of
    // 300 stays 300. The minimum wins over the room there is, so at scale 1 a height of 900 with
    // 500 available becomes 640.
    const PixelSize fitted{
        std::max(std::min(min_w, input.inner.width), std::min(available_w, input.inner.width)),
        std::max(std::min(min_h, input.inner.height), std::min(available_h, input.inner.height)),
    };
    if (fitted == input.inner) return std::nullopt;

    FitDecision decision{fitted, std::nullopt, false};
    if (input.wayland) {
        decision.maximise = true;
        return decision;
    }
    const std::uint64_t outer_w = std::uint64_t{fitted.width} + frame_w;
    const std::uint64_t outer_h = std::uint64_t{fitted.height} + frame_h;
    // An outer frame larger than the work area leaves nothing to spare, so it starts at the area's
    // origin.
    const std::uint64_t spare_w = monitor.work_size.width > outer_w ? monitor.work_size.width - outer_w : 0;
    const std::uint64_t spare_h = monitor.work_size.height > outer_h ? monitor.work_size.height - outer_h : 0;
    decision.outer_position = PixelPoint{
        clamp_to_i32(std::int64_t{monitor.work_origin.x} + static_cast<std::int64_t>(spare_w / 2)),
        clamp_to_i32(std::int64_t{monitor.work_origin.y} + static_cast<std::int64_t>(spare_h / 2)),
    };
    return decision;
}

bool is_wayland_desktop(const char* gdk_backend, const char* wayland_display) {
    std::string_view backend = gdk_backend ? gdk_backend : "";
    // Only the first entry of a comma-separated list counts: "x11,wayland" means no, even with a
    // display set.
    backend = corvane::trim_white_space(backend.substr(0, backend.find(',')));
    const bool display_set = wayland_display && *wayland_display;
    return backend != "x11" && display_set;
}

}  // namespace vantrel
