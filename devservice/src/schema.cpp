#include "schema.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devservice {

namespace {

// The trailing comma is part of the match: "PRIMARY KEY AUTOINCREMENT," does not contain this
// text, so a table that has been rebuilt is not found again.
constexpr std::string_view kReusingKey = "id INTEGER PRIMARY KEY,";
constexpr std::string_view kLastingKey = "id INTEGER PRIMARY KEY AUTOINCREMENT,";

// Makes an SQL identifier, doubling any quote inside it: a"b becomes "a""b". Table names cannot be
// bound as parameters, so they have to be spliced in this way.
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
        // The matches are collected in full before any table changes, because the rebuild rewrites
        // sqlite_master, the very table being read here.
        auto found = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND instr(sql, ?1) > 0");
        found.bind(1, kReusingKey);
        while (found.step()) tables.emplace_back(found.text(0), found.text(1));
    }
    if (tables.empty()) return;
    db.exec("PRAGMA foreign_keys = OFF");
    {
        Transaction rebuild(db);
        for (const auto& [name, sql] : tables) {
            // Keeps everything from the first parenthesis, so the stored columns, checks and
            // references carry over and just the key text differs.
            std::string columns = sql.substr(sql.find('('));
            columns.replace(columns.find(kReusingKey), kReusingKey.size(), kLastingKey);
            const std::string table = quoted(name), rebuilt = quoted("rebuilt_" + name);
            db.exec(("CREATE TABLE " + rebuilt + " " + columns).c_str());
            // SELECT * relies on both tables having the same columns in the same order, which
            // holds because the new definition is copied from the old. Ids are copied too, so
            // references from other tables still fit.
            db.exec(("INSERT INTO " + rebuilt + " SELECT * FROM " + table).c_str());
            db.exec(("DROP TABLE " + table).c_str());
            // The old name is free only after the drop. Other tables refer to this one by name, so
            // their references resolve again after the rename.
            db.exec(("ALTER TABLE " + rebuilt + " RENAME TO " + table).c_str());
        }
        rebuild.commit();
    }
    db.exec("PRAGMA foreign_keys = ON");
}

}  // namespace

void apply_schema(Database& db) {
    stop_reusing_ids(db);
    // IF NOT EXISTS compares names alone, so a column edited here does not reach a table that
    // already exists. Deleting a group keeps its tasks and subgroups and clears their link to it,
    // while deleting an account or a task removes the rows that hang on it. Shares and public
    // links point at exactly one target: the CHECK refuses a row with both a task and a group, or
    // with neither.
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
}

}  // namespace devservice
