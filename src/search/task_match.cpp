/*
 * Matches search terms against task titles and group names, and ranks what it finds. Tasks are
 * folded once by index_tasks, and find_tasks folds the terms the same way, so a plain substring
 * search is enough to compare them. Matches are collected as small sort records that hold a
 * position in the index, and ids are copied only for those within the limit.
 */
#include "task_match.h"

#include <corvane/text.h>

#include <glib.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace vantrel::search {

namespace {

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

}  // namespace

std::string fold(std::string_view text) {
    // The GLib calls below expect valid UTF-8, and g_utf8_normalize returns null for invalid text,
    // which the loop would then dereference.
    const std::string valid = corvane::utf8_lossy(text);
    const GText folded(g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())));
    // Decomposed, an accented letter is its base letter and marks, which are left out.
    const GText decomposed(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFKD));
    std::string bare;
    for (const gchar* at = decomposed.get(); *at; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (!g_unichar_ismark(c)) bare.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
    }
    return bare;
}

TaskIndex index_tasks(std::vector<SnapshotTask> tasks) {
    TaskIndex index;
    index.entries.reserve(tasks.size());
    for (SnapshotTask& task : tasks) {
        // Both texts are folded before the push_back below, which moves the task away.
        std::string title = fold(task.title);
        std::string group = fold(task.group);
        index.entries.push_back({std::move(task), std::move(title), std::move(group)});
    }
    return index;
}

std::vector<std::string> find_tasks(const TaskIndex& index, const std::vector<std::string>& terms, std::size_t limit) {
    std::vector<std::string> folded;
    for (const std::string& term : terms) {
        // An empty term would be found in every title, so terms that are blank, or fold to nothing
        // because they hold only marks, are dropped.
        if (std::string one = fold(corvane::trim_white_space(term)); !one.empty()) folded.push_back(std::move(one));
    }
    if (folded.empty()) return {};

    struct Found {
        bool completed;
        bool outside_title;
        bool undated;
        std::string due;
        std::size_t order;
        // False sorts before true, so each flag puts its tasks last. The position in the index
        // ends the key, so no two are equal and the order is fixed although partial_sort is not
        // stable.
        auto key() const { return std::tie(completed, outside_title, undated, due, order); }
    };
    std::vector<Found> found;
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        const TaskIndex::Entry& entry = index.entries[i];
        bool outside_title = false;
        const bool matches = std::all_of(folded.begin(), folded.end(), [&](const std::string& term) {
            if (entry.title.find(term) != std::string::npos) return true;
            // One term missing from the title is enough to rank the task lower, even if the group
            // name holds it.
            outside_title = true;
            return entry.group.find(term) != std::string::npos;
        });
        if (!matches) continue;
        // An untimed task of 2024-05-01 gets the key 2024-05-0124:00, which sorts after
        // 2024-05-0123:59 and before any key of 2024-05-02.
        const SnapshotTask& task = entry.task;
        // Date keys and times sort as their texts; an untimed task is due by the day's end.
        std::string due = task.due_date.empty() ? std::string() : task.due_date + (task.due_time.empty() ? "24:00" : task.due_time);
        found.push_back({task.completed, outside_title, task.due_date.empty(), std::move(due), i});
    }
    // Clamped so that the middle iterator stays within the vector: with a limit of 5 and 3
    // matches, 3 are sorted and returned.
    const std::size_t kept = std::min(limit, found.size());
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                      [](const Found& a, const Found& b) { return a.key() < b.key(); });
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < kept; ++i) ids.push_back(index.entries[found[i].order].task.id);
    return ids;
}

}  // namespace vantrel::search
