#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace corvane {

// How deep arrays and objects from outside the process may nest. Copying or
// writing a value walks it recursively, so a deeper one would overflow the
// stack; nothing this program reads comes near it.
inline constexpr std::size_t kJsonNestingLimit = 512;

// Whether arrays and objects in `text` nest deeper than `limit`. Brackets
// inside strings do not count; the text need not be valid JSON.
bool nests_too_deep(std::string_view text, std::size_t limit = kJsonNestingLimit);

// JSON that came from outside (a peer, the page, a file): discarded when it
// is not JSON or nests too deep. When the buffer holding `text` has
// `spare` bytes beyond its end (64 are enough), it is read in place, not copied.
nlohmann::json parse_outside_json(std::string_view text, std::size_t spare = 0);

}  // namespace corvane
