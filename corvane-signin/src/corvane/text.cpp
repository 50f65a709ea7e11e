/*
 * Decodes, checks, repairs, encodes and trims UTF-8. Every reader rests on sequence_at, which
 * judges the one sequence at the front of a view and reports a length of at least one byte, so
 * loops that remove that length always end. It reads the first byte unchecked, so the view must
 * not be empty; take_code_point leaves that duty to its callers.
 */
#include "text.h"

namespace corvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The character at the front of `text`: its length, and whether it is well
// formed. An ill-formed one is as long as the longest start of a well-formed
// sequence there, and at least one byte.
struct Sequence {
    // The defaults describe a single bad byte that decodes to U+FFFD. Early returns that set only
    // the length and flag keep that point.
    std::size_t length = 1;
    bool whole = false;
    char32_t point = 0xFFFD;
};

Sequence sequence_at(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, true, lead};
    // The number of continuation bytes and the range of the first, which rules
    // out overlong forms, surrogates and values above U+10FFFF.
    int follow = 0;
    // These bounds apply to the first continuation byte only. For example, ED A0 80 would give the
    // surrogate U+D800, but the ED case lowers the upper bound to 9F, so A0 is refused.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
    } else if (lead == 0xE0) {
        follow = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        follow = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        follow = 2;
    } else if (lead == 0xF0) {
        follow = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        follow = 3;
    } else if (lead == 0xF4) {
        follow = 3;
        high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence and is
        // consumed alone.
        return {};
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 followers. E2 82 AC
    // starts with 2, becomes 0x82 and ends as 0x20AC, the euro sign.
    char32_t point = lead & (0x3F >> follow);
    std::size_t end = 1;
    for (int n = 0; n < follow; ++n, ++end) {
        if (end >= text.size()) return {end, false};
        const auto byte = static_cast<unsigned char>(text[end]);
        // The breaking byte is not counted, so it is read afresh: E2 82 41 gives one bad sequence
        // of length 2, then the letter A.
        if (byte < low || byte > high) return {end, false};
        point = (point << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {end, true, point};
}

}  // namespace

// A result of U+FFFD may stand for a bad sequence or for that very character in the input; use
// is_valid_utf8 to tell them apart.
char32_t take_code_point(std::string_view& text) {
    const Sequence sequence = sequence_at(text);
    text.remove_prefix(sequence.length);
    return sequence.point;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const Sequence sequence = sequence_at(text);
        if (!sequence.whole) return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    // Only a starting size: a single bad byte grows to the three bytes of the replacement.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence sequence = sequence_at(bytes);
        if (sequence.whole) {
            text.append(bytes.substr(0, sequence.length));
        } else {
            text += kReplacement;
        }
        bytes.remove_prefix(sequence.length);
    }
    return text;
}

// The point is not checked, so callers must pass no surrogate and nothing above U+10FFFF. U+00E9
// becomes C3 A9.
void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        // Decoding works on a copy, so text still holds the character when it turns out not to be
        // white space.
        std::string_view rest = text;
        if (!is_white_space(take_code_point(rest))) break;
        text = rest;
    }
    // From the back: find the last character that is not white space.
    std::size_t keep = 0;
    // The scan runs forward, moving keep past each character that is not white space. For "a b  "
    // keep goes to 1, then 3, and the two trailing spaces are cut. Text of white space alone
    // leaves keep at 0.
    std::string_view scan = text;
    while (!scan.empty()) {
        const char32_t c = take_code_point(scan);
        if (!is_white_space(c)) keep = text.size() - scan.size();
    }
    return text.substr(0, keep);
}

}  // namespace corvane
