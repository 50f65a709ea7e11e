/*
 * Turns a database's change state into text of the form instance-revision and reads it back. A
 * marker handed in later is parsed, then compared with the current row of sync_state to find the
 * revision to count changes from.
 */
#include "sync_marker.h"

#include "http_reply.h"

namespace devservice {

std::string format_marker(const SyncMarker& marker) {
    return marker.instance + "-" + std::to_string(marker.revision);
}

std::optional<SyncMarker> parse_marker(std::string_view text) {
    // Splitting at the last dash lets the instance hold dashes itself: "ab-cd-17" gives "ab-cd"
    // and 17.
    auto dash = text.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::string_view revision = text.substr(dash + 1);
    // Revision 0 is the empty database; parse_id takes only positive numbers.
    if (revision == "0") return SyncMarker{std::string(text.substr(0, dash)), 0};
    auto number = parse_id(revision);
    if (!number) return std::nullopt;
    return SyncMarker{std::string(text.substr(0, dash)), *number};
}

SyncMarker current_marker(Database& db) {
    auto s = db.prepare("SELECT instance, revision FROM sync_state WHERE id = 1");
    if (!s.step()) throw DatabaseError("The change marker is missing.");
    return SyncMarker{s.text(0), s.integer(1)};
}

std::optional<std::int64_t> known_revision(Database& db, std::string_view text) {
    auto marker = parse_marker(text);
    if (!marker) return std::nullopt;
    SyncMarker now = current_marker(db);
    // A revision equal to the current one passes.
    if (marker->instance != now.instance || marker->revision > now.revision) return std::nullopt;
    return marker->revision;
}

}  // namespace devservice
