#include "notification_text.h"

#include <corvane/text.h>
#include <glib.h>

#include <cstddef>
#include <functional>

namespace vantrel {

namespace {

constexpr std::size_t kTitleLimit = 200;
constexpr std::size_t kBodyLimit = 2000;

bool valid_utf8(std::string_view text) {
    return g_utf8_validate_len(text.data(), static_cast<gsize>(text.size()), nullptr);
}

// Calls `visit` with each code point of valid UTF-8 until it answers false.
bool all_code_points(std::string_view text, const std::function<bool(gunichar)>& visit) {
    const char* end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        if (!visit(g_utf8_get_char(at))) return false;
    }
    return true;
}

std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

bool blank(std::string_view text) {
    return all_code_points(text, [](gunichar c) { return corvane::is_white_space(c); });
}

}  // namespace

bool notification_text_acceptable(std::string_view title, std::string_view body) {
    if (!valid_utf8(title) || !valid_utf8(body)) return false;
    if (blank(title)) return false;
    if (code_points(title) > kTitleLimit) return false;
    if (code_points(body) > kBodyLimit) return false;
    if (!all_code_points(title, [](gunichar c) { return !corvane::is_control(c); })) return false;
    return all_code_points(body, [](gunichar c) { return c == '\t' || c == '\n' || !corvane::is_control(c); });
}

}  // namespace vantrel
