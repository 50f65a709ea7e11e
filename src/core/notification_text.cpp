/*
 * Decides whether notification text and a task ID may be used, answering only yes or no and
 * leaving the input as it is.
 */
#include "notification_text.h"

#include <corvane/text.h>

#include <cstddef>

namespace vantrel {

namespace {

constexpr std::size_t kTitleLimit = 200;
constexpr std::size_t kBodyLimit = 2000;
constexpr std::size_t kTaskIdLimit = 128;

// Whether every character passes `keep`, and no more than `limit` of them.
template <typename Keep>
bool acceptable(std::string_view text, std::size_t limit, Keep keep) {
    if (!corvane::is_valid_utf8(text)) return false;
    std::size_t count = 0;
    while (!text.empty()) {
        // take_code_point shortens the view, which is what ends the loop. The count rises before
        // it is compared, so a title of exactly 200 code points passes and the 201st fails.
        if (!keep(corvane::take_code_point(text)) || ++count > limit) return false;
    }
    return true;
}

}  // namespace

bool notification_text_acceptable(std::string_view title, std::string_view body) {
    if (corvane::trim_white_space(title).empty()) return false;
    if (!acceptable(title, kTitleLimit, [](char32_t c) { return !corvane::is_control(c); })) return false;
    return acceptable(body, kBodyLimit, [](char32_t c) { return c == '\t' || c == '\n' || !corvane::is_control(c); });
}

bool notification_task_acceptable(std::string_view todo_id) {
    if (todo_id.empty() || todo_id.size() > kTaskIdLimit) return false;
    for (const char c : todo_id) {
        // A byte above 127 fails whether char is signed or not: it is either negative or beyond
        // '~'.
        if (c < '!' || c > '~') return false;
    }
    return true;
}

}  // namespace vantrel
