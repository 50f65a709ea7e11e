/*
 * Turns database rows into the JSON records that the service sends out. The record functions that
 * take an id load one row by it and return JSON null if the row is not found, so callers must
 * check for that. Task and category records also depend on the account asking, since they state
 * its access and whether the item is shared. The queries run on the caller's connection, so the
 * caller should hold the database lock throughout.
 */
#include "records.h"

#include "time_rules.h"

#include <cstdio>

namespace devservice {
namespace {

// An absent value becomes JSON null, so the key stays in the record and clients can rely on it.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json optional_integer(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

bool has_shares(Database& db, const char* column, std::int64_t id) {
    std::string sql = std::string("SELECT 1 FROM shares WHERE ") + column + " = ?1 UNION ALL " +
                      "SELECT 1 FROM public_links WHERE is_active = 1 AND " + column + " = ?1 LIMIT 1";
    auto s = db.prepare(sql);
    s.bind(1, id);
    return s.step();
}

// Climbs from the category through its parents until one is shared or there is no parent left. For
// a task in category 7 under 3, it checks 7 and then 3.
bool category_chain_shared(Database& db, std::optional<std::int64_t> category) {
    std::set<std::int64_t> seen;
    // insert() reports false for an id already visited, so a loop among parents ends the walk
    // instead of running forever.
    while (category && seen.insert(*category).second) {
        if (has_shares(db, "category_id", *category)) return true;
        auto s = db.prepare("SELECT parent FROM categories WHERE id = ?1");
        s.bind(1, *category);
        category = s.step() ? s.optional_integer(0) : std::nullopt;
    }
    return false;
}

std::string plural(std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

std::string size_label(std::int64_t bytes) {
    if (bytes < 1024) return plural(bytes, "byte");
    char buffer[32];
    double value = static_cast<double>(bytes);
    if (bytes < 1024 * 1024) std::snprintf(buffer, sizeof buffer, "%.1f KB", value / 1024.0);
    else if (bytes < 1024LL * 1024 * 1024) std::snprintf(buffer, sizeof buffer, "%.1f MB", value / (1024.0 * 1024.0));
    else std::snprintf(buffer, sizeof buffer, "%.1f GB", value / (1024.0 * 1024.0 * 1024.0));
    return buffer;
}

// Labels the time between a reminder and its deadline. Division drops the remainder at each step:
// 90 minutes gives "Due in 1 hour", and 47 hours gives "Due in 1 day". Less than a full minute, or
// a reminder after the deadline, gives "Due now".
std::string reminder_label(std::int64_t lead_ms) {
    std::int64_t minutes = lead_ms / 60000;
    if (minutes <= 0) return "Due now";
    if (minutes < 60) return "Due in " + plural(minutes, "minute");
    if (minutes < 24 * 60) return "Due in " + plural(minutes / 60, "hour");
    return "Due in " + plural(minutes / (24 * 60), "day");
}

// Builds the full task record, with its reminders and attachments. The access level is reported,
// not enforced, so whether the account may see the task is for the caller to decide.
Json todo_record(Database& db, const Account& me, std::int64_t todo_id) {
    auto s = db.prepare(R"sql(
SELECT t.id, t.owner_id, t.category, c.name, c.color, t.title, t.notes, t.priority, t.due_date, t.due_time,
       t.estimated_minutes, t.completed, t.auto_complete, a.name, a.timezone
  FROM todos t
  JOIN accounts a ON a.id = t.owner_id
  LEFT JOIN categories c ON c.id = t.category
 WHERE t.id = ?1)sql");
    s.bind(1, todo_id);
    // s stays on this row while the other statements run, and its columns are read again further
    // down, so it must not be stepped a second time.
    if (!s.step()) return nullptr;
    Access access = todo_access(db, me, todo_id);
    auto category = s.optional_integer(2);
    auto due_date = s.optional_text(8);
    auto due_time = s.optional_text(9);
    std::string owner_zone = s.text(14);

    Json reminders = Json::array();
    auto r = db.prepare("SELECT id, remind_at FROM reminders WHERE todo_id = ?1 ORDER BY remind_at, id");
    r.bind(1, todo_id);
    while (r.step()) {
        std::string at = r.text(1);
        std::string label = "Task reminder";
        if (due_date) {
            // The deadline is worked out in the owner's time zone, not the reader's, so everyone
            // sees the same label. With a deadline at 09:00 and a reminder at 08:30 the difference
            // is 1800000 ms, giving "Due in 30 minutes". Without a due date, or if remind_at
            // cannot be parsed, the general label stays.
            auto deadline = deadline_instant_ms(owner_zone, *due_date, due_time);
            if (auto instant = parse_instant_ms(at)) label = reminder_label(deadline - *instant);
        }
        reminders.push_back(Json{{"id", r.integer(0)}, {"remind_at", at}, {"label", label}});
    }

    Json attachments = Json::array();
    auto f = db.prepare("SELECT id FROM attachments WHERE todo_id = ?1 ORDER BY id");
    f.bind(1, todo_id);
    while (f.step()) attachments.push_back(attachment_record(db, f.integer(0)));

    // Someone other than the owner asking already means the task counts as shared. For the owner,
    // the task's own shares are checked before the climb through its categories, which may take
    // several queries.
    bool shared = access != Access::owner || has_shares(db, "todo_id", todo_id) || category_chain_shared(db, category);

    // Json is the ordered variant, so the fields are sent in the order written here. That order
    // also feeds the entity tag of a GET reply.
    Json record{
        {"id", s.integer(0)},
        {"title", s.text(5)},
        {"notes", s.text(6)},
        {"category", optional_integer(category)},
        {"category_name", optional_text(s.optional_text(3))},
        {"category_color", optional_text(s.optional_text(4))},
        {"priority", s.integer(7)},
        {"due_date", optional_text(due_date)},
        {"due_time", optional_text(due_time)},
        {"estimated_minutes", optional_integer(s.optional_integer(10))},
        {"completed", s.integer(11) != 0},
        {"auto_complete", s.integer(12) != 0},
        {"reminders", reminders},
        {"attachments", attachments},
        {"access", access_name(access)},
        {"is_shared", shared},
    };
    // Added only for people other than the owner, so clients must treat the key as optional.
    if (access != Access::owner) record["owner_name"] = s.text(13);
    return record;
}

Json category_record(Database& db, const Account& me, std::int64_t category_id) {
    auto s = db.prepare(R"sql(
SELECT c.id, c.name, c.color, c.parent, a.name
  FROM categories c JOIN accounts a ON a.id = c.owner_id
 WHERE c.id = ?1)sql");
    s.bind(1, category_id);
    if (!s.step()) return nullptr;
    Access access = category_access(db, me, category_id);
    // A parent the account cannot see is left out, so its tree starts here.
    Json parent = nullptr;
    // The null test comes first because integer() reads NULL as 0, which would then be looked up
    // as a category id.
    if (!s.is_null(3) && can_read(category_access(db, me, s.integer(3)))) parent = s.integer(3);
    bool shared = access != Access::owner || has_shares(db, "category_id", category_id);
    Json record{
        {"id", s.integer(0)},
        {"name", s.text(1)},
        {"color", s.text(2)},
        {"parent", parent},
        {"access", access_name(access)},
        {"is_shared", shared},
    };
    if (access != Access::owner) record["owner_name"] = s.text(4);
    return record;
}

Json attachment_record(Database& db, std::int64_t attachment_id) {
    auto s = db.prepare("SELECT id, todo_id, name, size_bytes FROM attachments WHERE id = ?1");
    s.bind(1, attachment_id);
    if (!s.step()) return nullptr;
    return Json{
        {"id", s.integer(0)},
        {"todo", s.integer(1)},
        {"name", s.text(2)},
        {"size_bytes", s.integer(3)},
        {"size_label", size_label(s.integer(3))},
    };
}

// The account is joined by e-mail address and may be absent, as an invitation can go to someone
// who has not signed up. The person field is then an empty string, while email is still filled in.
Json share_record(Database& db, const std::string& base, std::int64_t share_id) {
    auto s = db.prepare(R"sql(
SELECT s.id, s.todo_id, s.category_id, s.email, s.access, s.status, s.invite_slug, a.name
  FROM shares s LEFT JOIN accounts a ON a.email = s.email
 WHERE s.id = ?1)sql");
    s.bind(1, share_id);
    if (!s.step()) return nullptr;
    Json record{
        {"id", s.integer(0)},
        {"todo", optional_integer(s.optional_integer(1))},
        {"category", optional_integer(s.optional_integer(2))},
        {"person", s.optional_text(7).value_or("")},
        {"email", s.text(3)},
        {"status", s.text(5)},
        {"access", s.text(4)},
    };
    // The invitation address appears only while the share is waiting; with another status the key
    // is absent.
    if (s.text(5) == "waiting") record["invite_url"] = base + "/invitations/" + s.text(6) + "/";
    return record;
}

// An inactive link still gets its record and address, with is_active false, so a client can list
// it. The base is joined to a path that starts with a slash, so it should not end with one.
Json public_link_record(Database& db, const std::string& base, std::int64_t link_id) {
    auto s = db.prepare(
        "SELECT id, todo_id, category_id, slug, is_active, show_completed FROM public_links WHERE id = ?1");
    s.bind(1, link_id);
    if (!s.step()) return nullptr;
    return Json{
        {"id", s.integer(0)},
        {"todo", optional_integer(s.optional_integer(1))},
        {"category", optional_integer(s.optional_integer(2))},
        {"url", base + "/p/" + s.text(3) + "/"},
        {"is_active", s.integer(4) != 0},
        {"show_completed", s.integer(5) != 0},
    };
}

// Describes a share to the person invited. It can point at a task or a category, so both are
// joined loosely, and COALESCE takes the owner from whichever was found. If neither was, the inner
// join on accounts drops the row and the result is null.
Json invitation_record(Database& db, std::int64_t share_id) {
    auto s = db.prepare(R"sql(
SELECT s.id, s.access, t.title, c.name, a.name, a.email
  FROM shares s
  LEFT JOIN todos t ON t.id = s.todo_id
  LEFT JOIN categories c ON c.id = s.category_id
  JOIN accounts a ON a.id = COALESCE(t.owner_id, c.owner_id)
 WHERE s.id = ?1)sql");
    s.bind(1, share_id);
    if (!s.step()) return nullptr;
    // A null title means that no task was joined, so the name comes from the category instead.
    bool is_task = !s.is_null(2);
    return Json{
        {"id", s.integer(0)},
        {"target_kind", is_task ? "todo" : "category"},
        {"target_name", is_task ? s.text(2) : s.text(3)},
        {"from_name", s.text(4)},
        {"from_email", s.text(5)},
        {"access", s.text(1)},
    };
}

// Works from an account already loaded, so it needs no query and never returns null. The same name
// fills both name and display_name.
Json user_record(const Account& account) {
    return Json{
        {"id", account.id},
        {"username", account.username},
        {"name", account.name},
        {"display_name", account.name},
        {"email", account.email},
        {"week_starts_on", account.week_starts_on},
        {"show_weekend", account.show_weekend},
        {"timezone", account.timezone},
    };
}

}  // namespace devservice
