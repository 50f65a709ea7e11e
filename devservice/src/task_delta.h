#pragma once

#include "access.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace devservice {

// What changed after a revision, by the kinds the change table records.
struct ChangedSince {
    std::unordered_set<std::int64_t> todos;
    std::unordered_set<std::int64_t> categories;
    std::unordered_set<std::int64_t> accounts;
};

// Each group's parent; a top-level group has none.
using GroupParents = std::unordered_map<std::int64_t, std::optional<std::int64_t>>;

// The tasks whose record may read differently than at the revision: the task
// changed, or its owner, or its group or a group above it. In the order of `tasks`.
std::vector<std::int64_t> changed_tasks(const std::vector<VisibleTodo>& tasks, const ChangedSince& changed,
                                        const GroupParents& parents);

ChangedSince changes_after(Database& db, std::int64_t revision);
GroupParents group_parents(Database& db);

}  // namespace devservice
