/*
 * Brings a SQLite database to the current layout and sets up the bookkeeping that lets clients ask
 * what changed. apply_schema first rebuilds tables whose ids could be reused, then creates missing
 * tables and indexes, then adds triggers that raise one revision number and note it against the
 * task, group or account concerned. That order matters, because dropping a table during a rebuild
 * also drops its indexes and triggers, which the later steps put back. The statements for existing
 * objects do nothing, so the whole can run again on a database that is already current.
 */
#include "schema.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devservice {

namespace {

// Matched literally against the CREATE text that SQLite stores. The closing comma matters: without
// it the text would also match inside the AUTOINCREMENT form, and rebuilt tables would be found
// again on the next run.
constexpr std::string_view kReusingKey = "id INTEGER PRIMARY KEY,";
constexpr std::string_view kLastingKey = "id INTEGER PRIMARY KEY AUTOINCREMENT,";

// Makes an SQL identifier by wrapping the name in double quotes and doubling those inside it, so
// a"b becomes "a""b".
std::string quoted(const std::string& name) {
    std::string text = "\"";
    for (char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

// Tables an earlier build made hand the id of a deleted newest row to the
// next one; each is rebuilt with ids that are never used again.
void stop_reusing_ids(Database& db) {
    std::vector<std::pair<std::string, std::string>> tables;
    {
        // The inner block ends this statement before the tables are altered, since SQLite refuses
        // to drop a table while a read is still open. The names and CREATE texts are copied out
        // first for that reason.
        auto found = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND instr(sql, ?1) > 0");
        found.bind(1, kReusingKey);
        while (found.step()) tables.emplace_back(found.text(0), found.text(1));
    }
    if (tables.empty()) return;
    db.exec("PRAGMA foreign_keys = OFF");
    {
        Transaction rebuild(db);
        for (const auto& [name, sql] : tables) {
            // Keeps everything from the first bracket on, which leaves the old table name behind.
            // The key text is sure to be found, because the query above selected on it.
            std::string columns = sql.substr(sql.find('('));
            columns.replace(columns.find(kReusingKey), kReusingKey.size(), kLastingKey);
            const std::string table = quoted(name), rebuilt = quoted("rebuilt_" + name);
            db.exec(("CREATE TABLE " + rebuilt + " " + columns).c_str());
            // SELECT * fits because the column list was copied with just the key changed. The ids
            // are copied too, and AUTOINCREMENT continues above the highest: after rows 1, 2 and 5
            // the next id is 6.
            db.exec(("INSERT INTO " + rebuilt + " SELECT * FROM " + table).c_str());
            db.exec(("DROP TABLE " + table).c_str());
            // The new table takes the old name last. Renaming the old table out of the way first
            // could make SQLite rewrite other tables' references to follow it.
            db.exec(("ALTER TABLE " + rebuilt + " RENAME TO " + table).c_str());
        }
        rebuild.commit();
    }
    db.exec("PRAGMA foreign_keys = ON");
}

// A table whose rows show in replies, and what a change to one of its rows is
// recorded against: SQL over the row named ROW, or nothing when only the
// revision is raised.
struct Watched {
    const char* table;
    const char* kind = nullptr;
    const char* id = nullptr;
};

constexpr const char* target_kind = "CASE WHEN ROW.todo_id IS NULL THEN 'category' ELSE 'todo' END";
constexpr const char* target_id = "COALESCE(ROW.todo_id, ROW.category_id)";

// Reminders and attachments count as changes to their task, so the task's record is sent again
// when one of them changes. Calendar feeds and events raise the revision without marking anything.
const Watched watched_tables[] = {
    {"todos", "'todo'", "ROW.id"},
    {"reminders", "'todo'", "ROW.todo_id"},
    {"attachments", "'todo'", "ROW.todo_id"},
    {"shares", target_kind, target_id},
    {"public_links", target_kind, target_id},
    {"categories", "'category'", "ROW.id"},
    {"accounts", "'account'", "ROW.id"},
    {"calendar_feeds"},
    {"calendar_events"},
};

std::string with_row(std::string sql, const std::string& row) {
    for (auto at = sql.find("ROW"); at != std::string::npos; at = sql.find("ROW", at + row.size())) {
        sql.replace(at, 3, row);
    }
    return sql;
}

// Every row written raises the revision, and the thing it belongs to
// remembers the revision it last changed at.
std::string change_triggers(const Watched& watched) {
    struct Event {
        const char* name;
        std::vector<std::string> rows;
    };
    // An insert has just a NEW row and a delete just an OLD one. An update marks both, so a
    // reminder moved from task 4 to task 7 counts as a change to each.
    const Event events[] = {{"INSERT", {"NEW"}}, {"UPDATE", {"OLD", "NEW"}}, {"DELETE", {"OLD"}}};
    std::string sql;
    for (const auto& event : events) {
        // The revision is raised before the rows are recorded, so the statements that follow read
        // the new number.
        sql += std::string("CREATE TRIGGER IF NOT EXISTS ") + watched.table + "_changes_on_" + event.name +
               " AFTER " + event.name + " ON " + watched.table + " BEGIN\n" +
               "    UPDATE sync_state SET revision = revision + 1;\n";
        for (const auto& row : watched.kind ? event.rows : std::vector<std::string>{}) {
            // WHERE true is there for SQLite's parser, which could otherwise take ON CONFLICT for
            // a join condition after the SELECT. The conflict clause keeps one row per thing,
            // holding its latest revision.
            sql += "    INSERT INTO changes (kind, id, rev) SELECT " + with_row(watched.kind, row) + ", " +
                   with_row(watched.id, row) +
                   ", revision FROM sync_state WHERE true ON CONFLICT (kind, id) DO UPDATE SET rev = excluded.rev;\n";
        }
        sql += "END;\n";
    }
    return sql;
}

void track_changes(Database& db) {
    // The CHECK holds sync_state to a single row, and the insert runs just while the table is
    // empty, so the random instance and the revision survive later starts.
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS sync_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    instance TEXT NOT NULL,
    revision INTEGER NOT NULL
);
INSERT INTO sync_state (id, instance, revision)
SELECT 1, lower(hex(randomblob(12))), 0 WHERE NOT EXISTS (SELECT 1 FROM sync_state);
CREATE TABLE IF NOT EXISTS changes (
    kind TEXT NOT NULL,
    id INTEGER NOT NULL,
    rev INTEGER NOT NULL,
    PRIMARY KEY (kind, id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS changes_by_rev ON changes(rev);
)sql");
    for (const auto& watched : watched_tables) db.exec(change_triggers(watched).c_str());
}

}  // namespace

void apply_schema(Database& db) {
    stop_reusing_ids(db);
    // In shares and public_links each IS NULL test gives 0 or 1, so the <> check demands that
    // exactly one target is set. Emails use NOCASE, which makes both the unique rule and later
    // comparisons ignore case.
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    week_starts_on INTEGER NOT NULL DEFAULT 0,
    show_weekend INTEGER NOT NULL DEFAULT 0,
    timezone TEXT NOT NULL DEFAULT 'UTC',
    quota_bytes INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
    hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sign_in_requests (
    ticket_hash TEXT PRIMARY KEY,
    redirect TEXT NOT NULL,
    device TEXT NOT NULL,
    app TEXT NOT NULL,
    challenge TEXT NOT NULL,
    state TEXT NOT NULL,
    expires_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sign_in_codes (
    code_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    challenge TEXT NOT NULL,
    expires_ms INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    color TEXT NOT NULL,
    parent INTEGER REFERENCES categories(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS todos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    category INTEGER REFERENCES categories(id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    priority INTEGER NOT NULL DEFAULT 2,
    due_date TEXT,
    due_time TEXT,
    estimated_minutes INTEGER,
    completed INTEGER NOT NULL DEFAULT 0,
    auto_complete INTEGER NOT NULL DEFAULT 0,
    auto_completed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS todos_by_owner ON todos(owner_id);
CREATE INDEX IF NOT EXISTS todos_by_category ON todos(category);
CREATE TABLE IF NOT EXISTS reminders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
    remind_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS shares (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    todo_id INTEGER REFERENCES todos(id) ON DELETE CASCADE,
    category_id INTEGER REFERENCES categories(id) ON DELETE CASCADE,
    email TEXT NOT NULL COLLATE NOCASE,
    access TEXT NOT NULL CHECK (access IN ('read', 'write')),
    status TEXT NOT NULL CHECK (status IN ('waiting', 'accepted')),
    invite_slug TEXT NOT NULL UNIQUE,
    CHECK ((todo_id IS NULL) <> (category_id IS NULL))
);
CREATE TABLE IF NOT EXISTS public_links (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    todo_id INTEGER REFERENCES todos(id) ON DELETE CASCADE,
    category_id INTEGER REFERENCES categories(id) ON DELETE CASCADE,
    slug TEXT NOT NULL UNIQUE,
    is_active INTEGER NOT NULL DEFAULT 1,
    show_completed INTEGER NOT NULL DEFAULT 0,
    CHECK ((todo_id IS NULL) <> (category_id IS NULL))
);
CREATE TABLE IF NOT EXISTS attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    content BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS calendar_feeds (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    colour TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS calendar_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    feed_id INTEGER NOT NULL REFERENCES calendar_feeds(id) ON DELETE CASCADE,
    summary TEXT NOT NULL,
    starts_at TEXT NOT NULL,
    ends_at TEXT NOT NULL,
    starts_ms INTEGER NOT NULL,
    ends_ms INTEGER NOT NULL,
    all_day INTEGER NOT NULL DEFAULT 0,
    location TEXT NOT NULL DEFAULT ''
);
)sql");
    // Triggers can be made just on tables that exist, so this follows the CREATE statements.
    track_changes(db);
}

}  // namespace devservice
