#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::search {

// A task as the desktop's search shows it, taken from the window's snapshot entry.
struct SnapshotTask {
    std::string id;     // the id as text, as the window compares ids
    std::string title;
    std::string group;  // the group's name; empty without one
    std::string due_date;  // a date key, empty when none or not a day that exists
    std::string due_time;  // HH:MM, empty when untimed
    bool completed = false;
};

struct SnapshotTasks {
    std::int64_t checked_at_ms = 0;  // when the window took the data from the service
    std::vector<SnapshotTask> tasks;
};

// The tasks of an entry the window would restore: format 1, the account's
// own data, and every list a list of records with ids. None for anything else.
std::optional<SnapshotTasks> read_snapshot_entry(std::string_view entry);

// Whether data taken at `checked_at_ms` is still shown at `now_ms`: at most 30
// days old, and not dated more than a minute ahead.
bool fresh_enough(std::int64_t checked_at_ms, std::int64_t now_ms);

// A date key (YYYY-MM-DD) of a day that exists.
bool is_date_key(std::string_view text);

}  // namespace vantrel::search
