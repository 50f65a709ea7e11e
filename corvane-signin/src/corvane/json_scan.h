#pragma once

// Scans of JSON text made before it is parsed, shared by every reader of
// JSON from outside (the app's and the development service's). Header only:
// the development service uses them without linking the sign-in library.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Whether arrays and objects in `text` nest deeper than `limit`. Brackets
// inside strings do not count; the text need not be valid JSON.
inline bool nests_too_deep(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

namespace json_scan_detail {

// The code unit of the \u escape at `at`, if one is there.
inline std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (const char digit : text.substr(at + 2, 4)) {
        unit <<= 4;
        if (digit >= '0' && digit <= '9') unit |= static_cast<unsigned>(digit - '0');
        else if (digit >= 'a' && digit <= 'f') unit |= static_cast<unsigned>(digit - 'a' + 10);
        else if (digit >= 'A' && digit <= 'F') unit |= static_cast<unsigned>(digit - 'A' + 10);
        else return std::nullopt;
    }
    return unit;
}

inline bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace json_scan_detail

// `text` with the escape of each lone surrogate, which a page's JSON.stringify
// writes for half of a character pair and JSON parsers refuse, written \ufffd
// instead, or none when it has none. Each replacement is as long as the escape,
// so the copy is made once, into a buffer of `capacity`. Outside strings a
// backslash is never JSON, so escapes are found without telling strings apart.
inline std::optional<std::string> lone_surrogates_replaced(std::string_view text, std::size_t capacity) {
    using namespace json_scan_detail;
    std::optional<std::string> replaced;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        const std::optional<unsigned> unit = escaped_unit(text, at);
        if (!unit) {
            // Another escape: the byte after the backslash is never one.
            at += 2;
            continue;
        }
        if (is_high_surrogate(*unit)) {
            const std::optional<unsigned> next = escaped_unit(text, at + 6);
            if (next && is_low_surrogate(*next)) {
                at += 12;
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
            if (!replaced) {
                replaced.emplace();
                replaced->reserve(std::max(capacity, text.size()));
                replaced->assign(text);
            }
            replaced->replace(at + 2, 4, "fffd");
        }
        at += 6;
    }
    return replaced;
}

}  // namespace corvane
