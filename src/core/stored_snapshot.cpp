/*
 * Converts a snapshot to and from its JSON text, an object with the string members tokenTag and
 * entry.
 */
#include "stored_snapshot.h"

#include "json_text.h"

#include <corvane/outside_json.h>
#include <nlohmann/json.hpp>

namespace vantrel {

std::string serialise_stored_snapshot(std::string_view token_tag, std::string_view entry) {
    std::string record = "{\"tokenTag\":";
    // The fixed text and the quotes take 26 bytes, so 32 is enough unless escaping lengthens the
    // strings, when the record simply grows.
    record.reserve(entry.size() + token_tag.size() + 32);
    append_json_string(record, token_tag);
    record += ",\"entry\":";
    append_json_string(record, entry);
    record += '}';
    return record;
}

std::optional<StoredSnapshot> parse_stored_snapshot(std::string_view text, std::size_t spare) {
    nlohmann::json record = corvane::parse_outside_json(text, spare);
    if (!record.is_object()) return std::nullopt;
    const auto tag = record.find("tokenTag");
    const auto entry = record.find("entry");
    if (tag == record.end() || entry == record.end() || !tag->is_string() || !entry->is_string()) return std::nullopt;
    // get_ref refers into the local record, so both strings are moved out instead of copied.
    return StoredSnapshot{std::move(tag->get_ref<std::string&>()), std::move(entry->get_ref<std::string&>())};
}

}  // namespace vantrel
