#include "todo_store.h"

#include "time_rules.h"

#include <set>

namespace devservice {
namespace {

// Makes the stored reminders match the given times; an empty list deletes them all. With 09:00 and
// 10:00 stored and 10:00 and 11:00 wanted, 09:00 is deleted, 10:00 stays and 11:00 is inserted.
void replace_reminders(Database& db, std::int64_t todo_id, const std::vector<std::int64_t>& times) {
    std::set<std::string> wanted;
    for (auto ms : times) wanted.insert(format_instant_utc(ms));
    std::set<std::string> kept;
    auto s = db.prepare("SELECT id, remind_at FROM reminders WHERE todo_id = ?1");
    s.bind(1, todo_id);
    std::vector<std::int64_t> stale;
    while (s.step()) {
        // An unchanged reminder keeps its id, so the app does not remind twice.
        if (wanted.count(s.text(1)) && kept.insert(s.text(1)).second) continue;
        // Reached for an unwanted time, and for a second row holding a time already kept. Deleting
        // waits until the SELECT has been read to its end.
        stale.push_back(s.integer(0));
    }
    for (auto id : stale) {
        auto d = db.prepare("DELETE FROM reminders WHERE id = ?1");
        d.bind(1, id).run();
    }
    for (const auto& at : wanted) {
        if (kept.count(at)) continue;
        auto i = db.prepare("INSERT INTO reminders (todo_id, remind_at) VALUES (?1, ?2)");
        i.bind(1, todo_id).bind(2, at).run();
    }
}

}  // namespace

void check_task_group(Database& db, const Account& me, std::int64_t owner_id,
                      std::optional<std::int64_t> current, const Field<std::int64_t>& wanted, FieldErrors& errors) {
    // An absent field and an unchanged group pass without an access check, so someone who cannot
    // edit the current group can still change other fields.
    if (!wanted || *wanted == current) return;
    if (!*wanted) {
        if (owner_id != me.id) errors["category"].push_back("Only the task's owner can take it out of its group.");
        return;
    }
    // The group must belong to the task's owner, who may differ from the account making the
    // change.
    auto owner = category_owner(db, **wanted);
    if (!owner || *owner != owner_id || !can_write(category_access(db, me, **wanted))) {
        errors["category"].push_back("Choose a group you can edit.");
    }
}

std::int64_t insert_todo(Database& db, std::int64_t owner_id, const TodoChanges& changes) {
    auto s = db.prepare(R"sql(
INSERT INTO todos (owner_id, title, notes, category, priority, due_date, due_time, estimated_minutes,
                   completed, auto_complete)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10))sql");
    s.bind(1, owner_id).bind(2, changes.title.value_or("")).bind(3, changes.notes.value_or(""));
    // value_or(std::nullopt) flattens the two layers of a Field, so absent and null are both
    // stored as NULL.
    s.bind(4, changes.category.value_or(std::nullopt)).bind(5, changes.priority.value_or(2));
    s.bind(6, changes.due_date.value_or(std::nullopt)).bind(7, changes.due_time.value_or(std::nullopt));
    s.bind(8, changes.estimated_minutes.value_or(std::nullopt)).bind(9, changes.completed.value_or(false));
    s.bind(10, changes.auto_complete.value_or(false));
    s.run();
    std::int64_t id = db.last_insert_id();
    if (changes.reminder_times) replace_reminders(db, id, *changes.reminder_times);
    return id;
}

void update_todo(Database& db, std::int64_t todo_id, const TodoChanges& changes) {
    // COALESCE keeps a column that the request did not send; ?Nset tells a sent null from an absent field.
    auto s = db.prepare(R"sql(
UPDATE todos SET
    title = COALESCE(?2, title),
    notes = COALESCE(?3, notes),
    category = CASE WHEN ?4 THEN ?5 ELSE category END,
    priority = COALESCE(?6, priority),
    due_date = CASE WHEN ?7 THEN ?8 ELSE due_date END,
    due_time = CASE WHEN ?9 THEN ?10 ELSE due_time END,
    estimated_minutes = CASE WHEN ?11 THEN ?12 ELSE estimated_minutes END,
    completed = COALESCE(?13, completed),
    auto_complete = COALESCE(?14, auto_complete),
    auto_completed = CASE WHEN ?15 THEN 0 ELSE auto_completed END
WHERE id = ?1)sql");
    s.bind(1, todo_id).bind(2, changes.title).bind(3, changes.notes);
    s.bind(4, changes.category.has_value()).bind(5, changes.category.value_or(std::nullopt));
    s.bind(6, changes.priority ? std::optional<std::int64_t>(*changes.priority) : std::nullopt);
    s.bind(7, changes.due_date.has_value()).bind(8, changes.due_date.value_or(std::nullopt));
    // A due_time sent as null binds ?9 true and ?10 NULL, which clears the column; when it is
    // absent ?9 is false and the old time stays.
    s.bind(9, changes.due_time.has_value()).bind(10, changes.due_time.value_or(std::nullopt));
    s.bind(11, changes.estimated_minutes.has_value()).bind(12, changes.estimated_minutes.value_or(std::nullopt));
    s.bind(13, changes.completed ? std::optional<std::int64_t>(*changes.completed) : std::nullopt);
    s.bind(14, changes.auto_complete ? std::optional<std::int64_t>(*changes.auto_complete) : std::nullopt);
    // A new deadline, or switching automatic completion on again, lets it apply afresh.
    bool deadline_changed = changes.due_date || changes.due_time || changes.auto_complete.value_or(false);
    // The date and time tests look at the outer optional, so a deadline sent as null, or sent
    // again unchanged, also resets auto_completed.
    s.bind(15, deadline_changed);
    s.run();
    if (changes.reminder_times) replace_reminders(db, todo_id, *changes.reminder_times);
}

}  // namespace devservice
