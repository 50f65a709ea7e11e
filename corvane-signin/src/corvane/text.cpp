#include "text.h"

namespace corvane {

char32_t take_code_point(std::string_view& text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    char32_t point = lead;
    if (lead >= 0x80 && lead < 0xC0) {
        text.remove_prefix(1);
        return 0xFFFD;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        point = lead & 0x07;
    }
    if (length > text.size()) {
        text.remove_prefix(1);
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            text.remove_prefix(1);
            return 0xFFFD;
        }
        point = (point << 6) | (byte(i) & 0x3F);
    }
    text.remove_prefix(length);
    return point;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        std::string_view rest = text;
        if (!is_white_space(take_code_point(rest))) break;
        text = rest;
    }
    // From the back: find the last character that is not white space.
    std::size_t keep = 0;
    std::string_view scan = text;
    while (!scan.empty()) {
        const char32_t c = take_code_point(scan);
        if (!is_white_space(c)) keep = text.size() - scan.size();
    }
    return text.substr(0, keep);
}

}  // namespace corvane
