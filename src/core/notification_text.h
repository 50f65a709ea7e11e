#pragma once

#include <string_view>

namespace vantrel {

inline constexpr std::string_view kNotificationTextInvalid = "The notification text is invalid or too long";

// Whether a title and body may be shown: lengths are counted in code points,
// the title must hold something besides white space, and neither may carry
// control characters (the body may keep tabs and line feeds). The texts are
// shown as given; trimming only decides emptiness.
bool notification_text_acceptable(std::string_view title, std::string_view body);

}  // namespace vantrel
