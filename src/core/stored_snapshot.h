#pragma once

#include "result.h"

#include <cstddef>
#include <functional>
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

// The same bytes handed to `put` a piece at a time, all from one buffer of
// about a megabyte: a large entry is never copied whole, and each piece is
// still in the processor's cache when `put` copies it on. The first failure
// of `put` ends it.
Status write_stored_snapshot(std::string_view token_tag, std::string_view entry,
                             const std::function<Status(std::string_view)>& put);

// None when the text is not JSON, not an object, or lacks either field as a
// text. `spare`: bytes of the buffer beyond the text's end, as the JSON reader takes them.
std::optional<StoredSnapshot> parse_stored_snapshot(std::string_view text, std::size_t spare = 0);

// What a record written under `token_tag` holds before the entry's JSON
// string: {"tokenTag":"<tag>","entry":  Empty for a tag that is not UTF-8,
// which is never written as it stands.
std::string written_record_head(std::string_view token_tag);

struct WrittenEntry {
    std::size_t json_size;  // the JSON string's bytes, quotes included
    std::size_t size;       // the entry's length once read
};

// When `rest`, what follows written_record_head in a file, is the entry's JSON
// string exactly as serialise_stored_snapshot writes it and then the record's
// end, that string can be handed on as it stands. None for anything else,
// which only parse_stored_snapshot can judge.
std::optional<WrittenEntry> find_written_entry(std::string_view rest);

}  // namespace vantrel
