#pragma once

#include "command.h"
#include "result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The Maximise button as the page last reported it, in physical client
// pixels. All zero means there is no button to test the pointer against.
struct CaptionRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const CaptionRect&, const CaptionRect&) = default;
};

// Scales a rectangle in CSS pixels to physical pixels. Halves round away
// from zero, values beyond 32 bits are clamped and a value that is not a
// number gives 0; a rectangle without area withdraws the button.
CaptionRect scale_caption_rect(double x, double y, double width, double height, double scale);

// Left and top edges are on the button, right and bottom edges are not.
bool caption_rect_contains(const CaptionRect& rect, double x, double y);

// The stored title bar preference: "system" or "integrated"; anything else is none.
std::optional<std::string> titlebar_preference(const Json& stored);

// The family a GTK theme belongs to, for the page's caption style: the
// theme's name without its variant, in lower case; "gtk" when unknown.
std::string theme_family(std::string_view theme_name);

// What the desktop's caption looks like, for the page to draw its own.
struct CaptionAppearance {
    std::string platform;
    std::string style;
    std::string layout;
    // Button images as PNG data addresses, by name: minimize, maximize, restore, close.
    std::vector<std::pair<std::string, std::string>> icons;
    std::optional<int> corner_radius;
};

ReplyJson appearance_record(const CaptionAppearance& appearance);

// The window the page lives in, as the title bar commands reach it. Every
// method runs on the window's thread.
class CaptionWindow {
public:
    virtual ~CaptionWindow() = default;

    // Whether the page's own caption looks right on this desktop by default.
    virtual bool integrated_by_default() const = 0;
    virtual CaptionAppearance appearance() const = 0;
    // Confirms that the window carries no caption of the desktop's own.
    virtual Status install() = 0;
    // Physical pixels per CSS pixel.
    virtual double scale() const = 0;
    virtual void set_max_button(const CaptionRect& rect) = 0;
    virtual bool max_hovered() const = 0;
};

}  // namespace vantrel
