#pragma once

#include "snapshot_entry.h"

#include <string>
#include <string_view>

namespace vantrel::search {

// The line under a result's title, in British English: when the task is due
// and its group, such as "Due Fri 8 Jan 09:00 · Home" (the year only when it
// is not `today`'s), or "Completed · Home" once it is done. Empty when there
// is neither.
std::string describe_task(const SnapshotTask& task, std::string_view today);

}  // namespace vantrel::search
