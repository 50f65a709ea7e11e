#pragma once

// Snapshot entries as the window writes them, for the desktop search's tests.

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::search::testing {

using Json = nlohmann::json;

// An instant as the window writes it: UTC with milliseconds.
inline std::string iso_ms(std::int64_t ms) {
    GDateTime* at = g_date_time_new_from_unix_utc(ms / 1000);
    gchar* text = g_date_time_format(at, "%Y-%m-%dT%H:%M:%S");
    std::string written = text;
    g_free(text);
    g_date_time_unref(at);
    const std::string millis = std::to_string(1000 + ms % 1000).substr(1);
    return written + "." + millis + "Z";
}

inline std::int64_t now_ms() { return g_get_real_time() / 1000; }

inline Json task(Json id, const std::string& title, const Json& fields = Json::object()) {
    Json record = {{"id", std::move(id)}, {"title", title}, {"notes", ""}, {"category", nullptr}, {"priority", 2},
                   {"due_date", nullptr}, {"due_time", nullptr}, {"completed", false}};
    record.update(fields);
    return record;
}

// The entry of user 7 holding `todos`, taken from the service at `checked_at`.
inline Json entry_with(const std::vector<Json>& todos, std::int64_t checked_at = now_ms()) {
    return {{"format", 1},
            {"accountId", "7"},
            {"checkedAt", iso_ms(checked_at)},
            {"data",
             {{"user", {{"id", 7}, {"name", "Alex Morgan"}}},
              {"todos", todos},
              {"categories", Json::array()},
              {"events", Json::array()},
              {"invitations", Json::array()}}}};
}

}  // namespace vantrel::search::testing
