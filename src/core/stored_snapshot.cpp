#include "stored_snapshot.h"

#include <corvane/outside_json.h>
#include <nlohmann/json.hpp>

namespace vantrel {

std::string serialise_stored_snapshot(std::string_view token_tag, std::string_view entry) {
    nlohmann::ordered_json record;
    record["tokenTag"] = token_tag;
    record["entry"] = entry;
    return record.dump();
}

std::optional<StoredSnapshot> parse_stored_snapshot(std::string_view text) {
    nlohmann::json record = corvane::parse_outside_json(text);
    if (!record.is_object()) return std::nullopt;
    const auto tag = record.find("tokenTag");
    const auto entry = record.find("entry");
    if (tag == record.end() || entry == record.end() || !tag->is_string() || !entry->is_string()) return std::nullopt;
    return StoredSnapshot{std::move(tag->get_ref<std::string&>()), std::move(entry->get_ref<std::string&>())};
}

}  // namespace vantrel
