/*
 * Checks, against tables of expected results, how a caption button is scaled to whole pixels and
 * hit-tested, and how the title bar preference, theme family and appearance record are derived.
 * Scaling and hit test share one convention: an empty rectangle stands for no button.
 */
#include "caption.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(CaptionRect, ScalesRoundsAndClamps) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        double x, y, width, height, scale;
        // Left, top, right, bottom: edges, not a size. Each is rounded and clamped from its own
        // unrounded sum. In the halves row top is -0.5, giving -1, and bottom is -0.5 + 1 = 0.5,
        // giving 1; adding the height to the rounded top would give 0.
        CaptionRect expected;
    } cases[] = {
        {"150 %", 1000, 0, 46, 32, 1.5, {1500, 0, 1569, 48}},
        {"100 % keeps the values", 10, 4, 46, 32, 1, {10, 4, 56, 36}},
        {"halves round away from zero", 0.5, -0.5, 1, 1, 1, {1, -1, 2, 1}},
        {"125 % rounds each edge", 1.2, 0.2, 36.8, 31.6, 1.25, {2, 0, 48, 40}},
        {"huge values clamp to 32 bits", 3e9, -3e9, 1e10, 4e9, 1, {kMax, kMin, kMax, 1000000000}},
        {"a value that is not a number gives 0", nan, 5, 46, 32, 1, {0, 5, 0, 37}},
        {"zero width withdraws the button", 1000, 0, 0, 32, 1.5, {}},
        {"negative height withdraws the button", 1000, 0, 46, -1, 1.5, {}},
        {"a width that is not a number withdraws the button", 1000, 0, nan, 32, 1.5, {}},
        {"a scale of 0 counts as 1", 10, 0, 46, 32, 0, {10, 0, 56, 32}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale_caption_rect(c.x, c.y, c.width, c.height, c.scale), c.expected) << c.name;
    }
}

TEST(CaptionRect, LeftAndTopEdgesAreOnTheButtonRightAndBottomAreNot) {
    const CaptionRect button{1500, 0, 1569, 48};
    const struct {
        double x, y;
        bool inside;
    } points[] = {
        {1500, 0, true}, {1568.9, 47.9, true}, {1569, 10, false}, {1520, 48, false}, {1499.9, 10, false}, {1520, -0.1, false},
    };
    for (const auto& p : points) EXPECT_EQ(caption_rect_contains(button, p.x, p.y), p.inside) << p.x << "," << p.y;
    EXPECT_FALSE(caption_rect_contains(CaptionRect{}, 0, 0)) << "no button";
    // The point lies within all four edges, so only the rule about the right edge can reject it.
    EXPECT_FALSE(caption_rect_contains(CaptionRect{-10, -10, 0, 5}, -5, 0)) << "a right edge at 0 is no button";
}

TEST(TitlebarPreference, OnlyTheTwoModesCount) {
    EXPECT_EQ(titlebar_preference(Json("system")), "system");
    EXPECT_EQ(titlebar_preference(Json("integrated")), "integrated");
    for (const Json& other : {Json("classic"), Json("System"), Json(""), Json(true), Json(nullptr), Json::object()}) {
        EXPECT_EQ(titlebar_preference(other), std::nullopt) << other.dump();
    }
}

TEST(ThemeFamily, NamesTheThemeWithoutItsVariant) {
    // The dark variant goes with all that follows it, so Pop-dark-compact gives pop, but a bare
    // -dark keeps its word. In the last row the space and bracket together become one hyphen.
    const struct {
        const char* theme;
        const char* family;
    } cases[] = {
        {"Adwaita", "adwaita"}, {"Adwaita-dark", "adwaita"}, {"Yaru-blue-dark", "yaru-blue"}, {"Breeze", "breeze"},
        {"HighContrast", "highcontrast"}, {"Arc-Darker", "arc"}, {"Pop-dark-compact", "pop"}, {"", "gtk"}, {"-dark", "dark"},
        {"Weird <theme>", "weird-theme"},
    };
    for (const auto& c : cases) EXPECT_EQ(theme_family(c.theme), c.family) << c.theme;
}

TEST(AppearanceRecord, KeepsItsKeysInOrder) {
    CaptionAppearance look{"linux", "adwaita", "appmenu:close", {{"close", "data:image/png;base64,AA=="}}, std::nullopt};
    // Compared as text because key order counts: nlohmann's default object sorts its keys and
    // would fail here. An unset radius is written as null, not left out.
    EXPECT_EQ(appearance_record(look).dump(),
              R"({"platform":"linux","style":"adwaita","layout":"appmenu:close","icons":{"close":"data:image/png;base64,AA=="},"cornerRadius":null})");
    look.corner_radius = 8;
    EXPECT_EQ(appearance_record(look)["cornerRadius"], 8);
}

}  // namespace
}  // namespace vantrel
