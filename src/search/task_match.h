#pragma once

#include "snapshot_entry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::search {

// The form texts are compared in: case folded and without accents, so that
// "cafe" finds "Café" and "STRASSE" finds "Straße".
std::string fold(std::string_view text);

// The tasks with their titles and group names folded once, when the snapshot is read.
struct TaskIndex {
    struct Entry {
        SnapshotTask task;
        std::string title;
        std::string group;
    };
    std::vector<Entry> entries;
};

TaskIndex index_tasks(std::vector<SnapshotTask> tasks);

inline constexpr std::size_t kResultLimit = 5;

// The ids of the tasks in whose title or group name every term occurs, at
// most `limit`: open tasks before completed ones, then those whose title
// holds every term, then by due date (undated last), then in the snapshot's
// order. No terms give nothing.
std::vector<std::string> find_tasks(const TaskIndex& index, const std::vector<std::string>& terms, std::size_t limit = kResultLimit);

}  // namespace vantrel::search
