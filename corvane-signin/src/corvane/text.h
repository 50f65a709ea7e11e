#pragma once

#include <string_view>

namespace corvane {

// Text as this program reads it, over UTF-8: one notion of white space
// (Unicode's White_Space property) and of control characters everywhere.

bool is_white_space(char32_t c);
// C0 and C1 controls and DEL.
bool is_control(char32_t c);

// Decodes one UTF-8 character at the front of `text` and takes it off; a
// broken sequence reads as one U+FFFD byte.
char32_t take_code_point(std::string_view& text);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace corvane
