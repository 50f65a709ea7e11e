#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Text as this program reads it, over UTF-8: one decoder, one notion of white
// space (Unicode's White_Space property) and of control characters everywhere.
// Well-formed UTF-8 has no overlong forms, no surrogates and nothing above
// U+10FFFF; an ill-formed sequence counts as one U+FFFD up to the byte that
// breaks it.

bool is_white_space(char32_t c);
// C0 and C1 controls and DEL.
bool is_control(char32_t c);

// Decodes one character at the front of `text` and takes it off.
char32_t take_code_point(std::string_view& text);

bool is_valid_utf8(std::string_view text);
// `bytes` with each ill-formed sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
void append_utf8(std::string& out, char32_t point);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace corvane
