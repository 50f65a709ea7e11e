#pragma once

#include <string_view>

namespace vantrel {

inline constexpr std::string_view kNotificationTextInvalid = "The notification text is invalid or too long";
inline constexpr std::string_view kNotificationTaskInvalid = "The task of the notification is not a valid task ID";

// Whether a title and body may be shown: lengths are counted in code points,
// the title must hold something besides white space, and neither may carry
// control characters (the body may keep tabs and line feeds). The texts are
// shown as given; trimming only decides emptiness.
bool notification_text_acceptable(std::string_view title, std::string_view body);

// Whether a task ID from the page may name a notification's task: 1 to 128
// printable ASCII characters, no space. It comes back to the page as it went.
bool notification_task_acceptable(std::string_view todo_id);

}  // namespace vantrel
