/*
 * Works out which visible tasks may read differently since a revision. The change rows are sorted
 * into sets of ids by kind and the groups loaded as a child-to-parent map; each task is then
 * tested against both, with a per-call memo for the walk up the groups.
 */
#include "task_delta.h"

#include <set>

namespace devservice {
namespace {

// Whether the group or one above it changed, remembered per group: many tasks share a few groups.
class GroupChain {
public:
    // Both arguments are kept by reference, so they must outlive the chain.
    GroupChain(const ChangedSince& changed, const GroupParents& parents) : changed_(changed), parents_(parents) {}

    bool changed(std::optional<std::int64_t> group) {
        if (!group || changed_.categories.empty()) return false;
        if (auto known = memo_.find(*group); known != memo_.end()) return known->second;
        bool found = false;
        std::set<std::int64_t> seen;
        // The walk stops at the first changed group, at the top, or when a group repeats, so a
        // parent loop cannot hang it. With 7 under 3 under 1 and only 1 changed, it visits 7, 3, 1
        // and gives true.
        for (auto current = group; current && !found && seen.insert(*current).second;) {
            found = changed_.categories.count(*current) > 0;
            auto parent = parents_.find(*current);
            current = parent == parents_.end() ? std::nullopt : parent->second;
        }
        // The answer is stored for the starting group alone, not for the groups passed on the way.
        memo_.emplace(*group, found);
        return found;
    }

private:
    const ChangedSince& changed_;
    const GroupParents& parents_;
    std::unordered_map<std::int64_t, bool> memo_;
};

}  // namespace

std::vector<std::int64_t> changed_tasks(const std::vector<VisibleTodo>& tasks, const ChangedSince& changed,
                                        const GroupParents& parents) {
    std::vector<std::int64_t> ids;
    if (changed.todos.empty() && changed.categories.empty() && changed.accounts.empty()) return ids;
    GroupChain chain(changed, parents);
    for (const auto& task : tasks) {
        if (changed.todos.count(task.id) || changed.accounts.count(task.owner_id) || chain.changed(task.category)) {
            ids.push_back(task.id);
        }
    }
    return ids;
}

ChangedSince changes_after(Database& db, std::int64_t revision) {
    auto s = db.prepare("SELECT kind, id FROM changes WHERE rev > ?1");
    s.bind(1, revision);
    ChangedSince changed;
    while (s.step()) {
        std::string kind = s.text(0);
        if (kind == "todo") changed.todos.insert(s.integer(1));
        else if (kind == "category") changed.categories.insert(s.integer(1));
        else if (kind == "account") changed.accounts.insert(s.integer(1));
    }
    return changed;
}

GroupParents group_parents(Database& db) {
    auto s = db.prepare("SELECT id, parent FROM categories");
    GroupParents parents;
    while (s.step()) parents.emplace(s.integer(0), s.optional_integer(1));
    return parents;
}

}  // namespace devservice
