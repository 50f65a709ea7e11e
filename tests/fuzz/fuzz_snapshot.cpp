// The snapshot file's record: whatever parses is written back to the same
// record, within the room the file's size limit allows for it. Input: a whole
// file, or a tag and an entry separated by a line feed.
#include "fuzz_check.h"

#include "stored_snapshot.h"

namespace {

// {"tokenTag":"","entry":""}
constexpr std::size_t kRecordFrame = 26;

void check_written(std::string_view tag, std::string_view entry) {
    const std::string text = vantrel::serialise_stored_snapshot(tag, entry);
    FUZZ_REQUIRE(text.starts_with("{\"tokenTag\":"));
    // Every byte escaped as \u00XX is the most a text can grow.
    FUZZ_REQUIRE(text.size() <= kRecordFrame + 6 * (tag.size() + entry.size()));
    const auto read = vantrel::parse_stored_snapshot(text);
    FUZZ_REQUIRE(read && read->token_tag == tag && read->entry == entry);
    FUZZ_REQUIRE(vantrel::serialise_stored_snapshot(read->token_tag, read->entry) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);

    if (const auto stored = vantrel::parse_stored_snapshot(input)) {
        FUZZ_REQUIRE(fuzz::is_utf8(stored->token_tag) && fuzz::is_utf8(stored->entry));
        check_written(stored->token_tag, stored->entry);
    }

    // The entry comes from the window as JSON text, so it is always UTF-8.
    const auto [tag, entry] = fuzz::split_line(input);
    if (fuzz::is_utf8(tag) && fuzz::is_utf8(entry)) check_written(tag, entry);
    return 0;
}
