#pragma once

#include "json_scan.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace corvane {

// How deep arrays and objects from outside the process may nest. Copying or
// writing a value walks it recursively, so a deeper one would overflow the
// stack; nothing this program reads comes near it.
inline constexpr std::size_t kJsonNestingLimit = 512;

// Bytes a buffer needs beyond the end of its text for the text to be read in place.
inline constexpr std::size_t kOutsideJsonPadding = 64;

// Whether arrays and objects in `text` nest deeper than the limit.
inline bool nests_too_deep(std::string_view text) { return nests_too_deep(text, kJsonNestingLimit); }

// JSON that came from outside (a peer, the page, a file): discarded when it
// is not JSON or nests too deep. The \u escape of a lone surrogate, which
// JavaScript writes for half of a character pair, reads as U+FFFD. When the
// buffer holding `text` has `spare` bytes beyond its end (kOutsideJsonPadding
// are enough), it is read in place, not copied.
nlohmann::json parse_outside_json(std::string_view text, std::size_t spare = 0);

// A call from outside: a record whose members, and the members of its record
// under `arguments`, are read each on its own. One that nests too deep becomes
// a discarded value in its place and the rest is read, so that the call can
// still be answered and refused for that one. Otherwise as parse_outside_json.
nlohmann::json parse_outside_call(std::string_view text, std::string_view arguments, std::size_t spare = 0);

}  // namespace corvane
