#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Writers of compact JSON text, each giving exactly the text nlohmann/json's
// dump(-1, ' ', false, replace) gives for the same value, at memory speed.

// `text` as a JSON string: quotes, the short escapes, \u00xx for the other
// control characters, everything else as it is. A text that is not UTF-8 has
// its broken sequences replaced as nlohmann/json replaces them.
void append_json_string(std::string& out, std::string_view text);

// The value as compact JSON.
void append_json(std::string& out, const nlohmann::ordered_json& value);

// The JSON in `bytes` written back compactly with every object's members in
// ascending byte order of their keys at every depth (of repeated keys the last
// one), or false with `out` unchanged when `bytes` is not JSON (which a NUL
// byte never is, wherever it stands) or nests too deep. The \u escape of a
// lone surrogate reads as U+FFFD, as outside JSON does elsewhere. A buffer
// with kReadPadding bytes to spare beyond its end is read in place.
bool append_sorted_json(std::string& out, const std::string& bytes);

// The same JSON written over `bytes` itself, between `before` and `after`, in
// the buffer `bytes` already has where that is large enough; false with
// `bytes` unchanged when it is not JSON or nests too deep.
bool rewrite_sorted_json(std::string& bytes, std::string_view before, std::string_view after);

inline constexpr std::size_t kReadPadding = 64;

}  // namespace vantrel
