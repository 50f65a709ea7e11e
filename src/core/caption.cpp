/*
 * Does the title bar work that needs no window: turning the page's button rectangle into physical
 * pixels and testing points against it, reading the stored preference, reducing a theme name to
 * its family and writing the appearance as JSON. The functions keep no state between calls.
 */
#include "caption.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

std::int32_t physical(double value) {
    // NaN is caught first because clamp would pass it through, and converting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, lowest, highest));
}

}  // namespace

CaptionRect scale_caption_rect(double x, double y, double width, double height, double scale) {
    // The negated comparisons also catch NaN, which a plain `width <= 0` would let through.
    if (!(width > 0) || !(height > 0)) return {};
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    // The far edges are scaled as positions, not as left plus a rounded width: x 1 and width 1 at
    // scale 1.5 give left 2 and right 3, where adding a rounded width would give 4.
    return {physical(x * scale), physical(y * scale), physical((x + width) * scale), physical((y + height) * scale)};
}

bool caption_rect_contains(const CaptionRect& rect, double x, double y) {
    if (rect.right <= 0 || rect.bottom <= 0) return false;
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

std::optional<std::string> titlebar_preference(const Json& stored) {
    if (stored.is_string()) {
        const auto& text = stored.get_ref<const std::string&>();
        if (text == "system" || text == "integrated") return text;
    }
    return std::nullopt;
}

std::string theme_family(std::string_view theme_name) {
    std::string family;
    for (unsigned char c : theme_name) {
        if (std::isalnum(c)) family += static_cast<char>(std::tolower(c));
        else if (c == '-' || c == '_' || c == '.' || c == ' ') family += '-';
    }
    // Variants of one theme share its caption: "Adwaita-dark", "Yaru-blue-dark".
    constexpr std::array<std::string_view, 6> kVariants{"-dark", "-darker", "-light", "-compact", "-hc", "-highcontrast"};
    // Repeats until a full pass removes nothing, as variants can stack: "Foo-dark-compact" loses
    // "-compact" in the first pass and "-dark" in the second, leaving "foo".
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view variant : kVariants) {
            if (family.size() > variant.size() && family.ends_with(variant)) {
                family.resize(family.size() - variant.size());
                trimmed = true;
            }
        }
    }
    while (!family.empty() && family.back() == '-') family.pop_back();
    while (!family.empty() && family.front() == '-') family.erase(family.begin());
    return family.empty() ? "gtk" : family;
}

ReplyJson appearance_record(const CaptionAppearance& appearance) {
    ReplyJson icons = ReplyJson::object();
    for (const auto& [name, address] : appearance.icons) icons[name] = address;
    ReplyJson record;
    record["platform"] = appearance.platform;
    record["style"] = appearance.style;
    record["layout"] = appearance.layout;
    record["icons"] = std::move(icons);
    record["cornerRadius"] = appearance.corner_radius ? ReplyJson(*appearance.corner_radius) : ReplyJson(nullptr);
    return record;
}

}  // namespace vantrel
