/*
 * Writes a tag and an entry as one JSON record and reads them back. Writing hands the record on in
 * pieces, which serialise_stored_snapshot merely joins. Reading has a quick way and a full one:
 * written_record_head and find_written_entry recognise the writer's own bytes, so that the entry's
 * string can be passed on undecoded, while parse_stored_snapshot decodes other layouts too. The
 * quick way compares exactly, so it must change together with the writer.
 */
#include "stored_snapshot.h"

#include "json_escape.h"
#include "json_text.h"

#include <corvane/outside_json.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <memory>

namespace vantrel {

namespace {

bool is_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

constexpr std::string_view kQuote = "\"";
constexpr std::string_view kRecordTail = "\"}";

// Broken sequences are replaced as the JSON writer replaces them. The window never sends any.
std::string record_with_replacements(std::string_view token_tag, std::string_view entry) {
    std::string record = "{\"tokenTag\":";
    append_json_string(record, token_tag);
    record += ",\"entry\":";
    append_json_string(record, entry);
    record += '}';
    return record;
}

}  // namespace

std::string serialise_stored_snapshot(std::string_view token_tag, std::string_view entry) {
    std::string record;
    (void)write_stored_snapshot(token_tag, entry, [&record](std::string_view piece) {
        record += piece;
        return ok();
    });
    return record;
}

Status write_stored_snapshot(std::string_view token_tag, std::string_view entry,
                             const std::function<Status(std::string_view)>& put) {
    // Checked whole before any cutting: a cut counts bytes and may fall inside a character, so a
    // single piece could look broken although the entry is not.
    if (!is_utf8(token_tag) || !is_utf8(entry)) return put(record_with_replacements(token_tag, entry));
    constexpr std::size_t kPieceOfEntry = 160 * 1024;
    const std::string head = written_record_head(token_tag) + std::string(kQuote);
    // Room for a piece whose every byte is written as a six-byte escape, and the head or the tail beside it.
    const auto buffer = std::make_unique_for_overwrite<char[]>(head.size() + 6 * kPieceOfEntry + kRecordTail.size());
    char* end = std::copy(head.begin(), head.end(), buffer.get());
    // Runs once even for an empty entry, so that head and tail still go out. An entry of 400,000
    // bytes goes in pieces of 163,840, 163,840 and 72,320 bytes, the first after the head, the
    // last before the tail.
    do {
        const std::string_view piece = entry.substr(0, kPieceOfEntry);
        entry.remove_prefix(piece.size());
        end = write_escaped(end, piece);
        if (entry.empty()) end = std::copy(kRecordTail.begin(), kRecordTail.end(), end);
        // `put` must be done with the bytes when it returns, since the next piece overwrites them.
        if (Status sent = put({buffer.get(), static_cast<std::size_t>(end - buffer.get())}); !sent) return sent;
        end = buffer.get();
    } while (!entry.empty());
    return ok();
}

std::optional<StoredSnapshot> parse_stored_snapshot(std::string_view text, std::size_t spare) {
    nlohmann::json record = corvane::parse_outside_json(text, spare);
    if (!record.is_object()) return std::nullopt;
    const auto tag = record.find("tokenTag");
    const auto entry = record.find("entry");
    if (tag == record.end() || entry == record.end() || !tag->is_string() || !entry->is_string()) return std::nullopt;
    return StoredSnapshot{std::move(tag->get_ref<std::string&>()), std::move(entry->get_ref<std::string&>())};
}

std::string written_record_head(std::string_view token_tag) {
    if (!is_utf8(token_tag)) return {};
    std::string head = "{\"tokenTag\":\"";
    const std::size_t start = head.size();
    // Room for the tag if every byte of it were a six-byte escape.
    head.resize(start + 6 * token_tag.size());
    head.resize(static_cast<std::size_t>(write_escaped(head.data() + start, token_tag) - head.data()));
    // Stops short of the entry's opening quote, so that what follows in a file begins with a
    // complete JSON string.
    head += "\",\"entry\":";
    return head;
}

std::optional<WrittenEntry> find_written_entry(std::string_view rest) {
    if (!rest.starts_with(kQuote)) return std::nullopt;
    const auto entry = scan_escaped(rest.substr(kQuote.size()));
    // The tail must be all that is left: even a line break after it gives none.
    if (!entry || rest.substr(kQuote.size() + entry->size) != kRecordTail) return std::nullopt;
    // For "abc"} the JSON string has 5 bytes and the entry 3.
    return WrittenEntry{entry->size + 2 * kQuote.size(), entry->decoded_size};
}

}  // namespace vantrel
