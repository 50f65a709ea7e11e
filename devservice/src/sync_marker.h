#pragma once

#include "database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

// Where the data stood: this database's own random id and its revision, which
// every write raises. Clients treat the text as opaque.
struct SyncMarker {
    std::string instance;
    std::int64_t revision = 0;
};

std::string format_marker(const SyncMarker& marker);
std::optional<SyncMarker> parse_marker(std::string_view text);

SyncMarker current_marker(Database& db);

// The revision of a marker this database gave out, or nothing for one of
// another database, one ahead of now, or text that is no marker.
std::optional<std::int64_t> known_revision(Database& db, std::string_view text);

}  // namespace devservice
