#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The content of the snapshot file: the entry and the account tag it was written under.
struct StoredSnapshot {
    std::string token_tag;
    std::string entry;
};

inline constexpr std::size_t kSnapshotEntryLimit = 67'108'864;
// Room for an entry whose every byte is written as a six-byte escape, and the record around it.
inline constexpr std::size_t kSnapshotFileLimit = 6 * kSnapshotEntryLimit + 1'024;

// Compact JSON, `tokenTag` first, text outside ASCII written as UTF-8.
std::string serialise_stored_snapshot(std::string_view token_tag, std::string_view entry);

// None when the text is not JSON, not an object, or lacks either field as a
// text. `spare`: bytes of the buffer beyond the text's end, as the JSON reader takes them.
std::optional<StoredSnapshot> parse_stored_snapshot(std::string_view text, std::size_t spare = 0);

}  // namespace vantrel
