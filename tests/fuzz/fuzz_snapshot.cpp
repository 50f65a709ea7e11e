// The snapshot file's record: whatever parses is written back to the same
// record, within the room the file's size limit allows for it. A record as
// written is found again without being read, and what is found that way, in
// any input, is what the JSON library reads there. Input: a whole file, or a
// tag and an entry separated by a line feed.
#include "fuzz_check.h"

#include "json_escape.h"
#include "json_reference.h"
#include "stored_snapshot.h"

#include <algorithm>

namespace {

using Ordered = nlohmann::ordered_json;

// {"tokenTag":"","entry":""}
constexpr std::size_t kRecordFrame = 26;
constexpr std::string_view kTagField = "{\"tokenTag\":\"";

std::string json_string(std::string_view text) { return json_reference::dumped(Ordered(std::string(text))); }

void check_written(std::string_view tag, std::string_view entry) {
    const std::string text = vantrel::serialise_stored_snapshot(tag, entry);
    FUZZ_REQUIRE(text.starts_with("{\"tokenTag\":"));
    // Every byte escaped as \u00XX is the most a text can grow.
    FUZZ_REQUIRE(text.size() <= kRecordFrame + 6 * (tag.size() + entry.size()));
    const auto read = vantrel::parse_stored_snapshot(text);
    FUZZ_REQUIRE(read && read->token_tag == tag && read->entry == entry);
    FUZZ_REQUIRE(vantrel::serialise_stored_snapshot(read->token_tag, read->entry) == text);

    const std::string head = vantrel::written_record_head(tag);
    FUZZ_REQUIRE(text.starts_with(head));
    const auto found = vantrel::find_written_entry(std::string_view(text).substr(head.size()));
    FUZZ_REQUIRE(found && found->size == entry.size());
    FUZZ_REQUIRE(text.substr(head.size(), found->json_size) == json_string(entry));
}

// What the JSON library reads and writes back of the bytes a scan accepted.
void check_scanned(std::string_view input) {
    const auto scanned = vantrel::scan_escaped(input);
    if (!scanned) return;
    const std::string quoted = "\"" + std::string(input.substr(0, scanned->size)) + "\"";
    const Ordered read = json_reference::read_by_nlohmann<Ordered>(quoted);
    FUZZ_REQUIRE(read.is_string() && read.get_ref<const std::string&>().size() == scanned->decoded_size);
    FUZZ_REQUIRE(json_reference::dumped(read) == quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);

    const auto stored = vantrel::parse_stored_snapshot(input);
    if (stored) {
        FUZZ_REQUIRE(fuzz::is_utf8(stored->token_tag) && fuzz::is_utf8(stored->entry));
        check_written(stored->token_tag, stored->entry);
    }
    // The tag as it stands in the input, for a file that begins like a written one.
    if (input.starts_with(kTagField)) {
        const std::string_view after = input.substr(kTagField.size());
        const std::string head = vantrel::written_record_head(after.substr(0, after.find('"')));
        const std::string_view rest = input.substr(std::min(head.size(), input.size()));
        if (const auto found = input.starts_with(head) ? vantrel::find_written_entry(rest) : std::nullopt) {
            FUZZ_REQUIRE(stored && head == vantrel::written_record_head(stored->token_tag));
            FUZZ_REQUIRE(stored->entry.size() == found->size && rest.substr(0, found->json_size) == json_string(stored->entry));
        }
    }
    check_scanned(input);

    // The entry comes from the window as JSON text, so it is always UTF-8.
    const auto [tag, entry] = fuzz::split_line(input);
    if (fuzz::is_utf8(tag) && fuzz::is_utf8(entry)) check_written(tag, entry);
    return 0;
}
