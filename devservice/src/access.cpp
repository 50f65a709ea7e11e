#include "access.h"

#include <algorithm>

namespace devservice {
namespace {

// Reads columns by position, so the indexes must follow the SELECT list in account_columns. The
// statement must already stand on a row.
Account read_account(Statement& s) {
    Account a;
    a.id = s.integer(0);
    a.username = s.text(1);
    a.name = s.text(2);
    a.email = s.text(3);
    a.week_starts_on = static_cast<int>(s.integer(4));
    a.show_weekend = s.integer(5) != 0;
    a.timezone = s.text(6);
    a.quota_bytes = s.integer(7);
    return a;
}

// Ends in a space so that callers can append WHERE or ORDER BY directly.
constexpr const char* account_columns =
    "SELECT id, username, name, email, week_starts_on, show_weekend, timezone, quota_bytes FROM accounts ";

// Text other than "write" counts as read, so a share can never yield owner and an unknown value
// grants the lower level.
Access from_text(const std::string& text) { return text == "write" ? Access::write : Access::read; }

// Groups shared with the account and accepted, with everything below them.
constexpr const char* shared_groups_sql = R"sql(
WITH RECURSIVE shared(id) AS (
    SELECT category_id FROM shares
     WHERE category_id IS NOT NULL AND status = 'accepted' AND email = ?1
    UNION
    SELECT c.id FROM categories c JOIN shared s ON c.parent = s.id
)
)sql";

}  // namespace

std::optional<Account> load_account(Database& db, std::int64_t id) {
    auto s = db.prepare(std::string(account_columns) + "WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return read_account(s);
}

std::optional<Account> account_by_email(Database& db, const std::string& email) {
    auto s = db.prepare(std::string(account_columns) + "WHERE email = ?1");
    s.bind(1, email);
    if (!s.step()) return std::nullopt;
    return read_account(s);
}

std::vector<Account> all_accounts(Database& db) {
    auto s = db.prepare(std::string(account_columns) + "ORDER BY id");
    std::vector<Account> out;
    while (s.step()) out.push_back(read_account(s));
    return out;
}

// The none case leaves the switch for the final return, which also covers a value outside the
// enum.
const char* access_name(Access access) {
    switch (access) {
        case Access::owner: return "owner";
        case Access::write: return "write";
        case Access::read: return "read";
        case Access::none: break;
    }
    return "none";
}

std::optional<std::int64_t> todo_owner(Database& db, std::int64_t todo_id) {
    auto s = db.prepare("SELECT owner_id FROM todos WHERE id = ?1");
    s.bind(1, todo_id);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
}

std::optional<std::int64_t> category_owner(Database& db, std::int64_t category_id) {
    auto s = db.prepare("SELECT owner_id FROM categories WHERE id = ?1");
    s.bind(1, category_id);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
}

// Ownership is tested on the category itself only; for parents just the shares count. With a read
// share on category 5 and a write share on its parent 2, best goes from none to read to write.
Access category_access(Database& db, const Account& me, std::int64_t category_id) {
    auto owner = category_owner(db, category_id);
    if (!owner) return Access::none;
    if (*owner == me.id) return Access::owner;
    Access best = Access::none;
    std::set<std::int64_t> seen;
    std::optional<std::int64_t> current = category_id;
    // insert() reports false for an id met before, so a loop in the parent links ends the walk
    // instead of hanging it.
    while (current && seen.insert(*current).second) {
        auto shares = db.prepare(
            "SELECT access FROM shares WHERE category_id = ?1 AND status = 'accepted' AND email = ?2");
        shares.bind(1, *current).bind(2, me.email);
        while (shares.step()) best = std::max(best, from_text(shares.text(0)));
        auto parent = db.prepare("SELECT parent FROM categories WHERE id = ?1");
        parent.bind(1, *current);
        // A missing row and a NULL parent both end the walk.
        current = parent.step() ? parent.optional_integer(0) : std::nullopt;
    }
    return best;
}

Access todo_access(Database& db, const Account& me, std::int64_t todo_id) {
    auto s = db.prepare("SELECT owner_id, category FROM todos WHERE id = ?1");
    s.bind(1, todo_id);
    if (!s.step()) return Access::none;
    if (s.integer(0) == me.id) return Access::owner;
    Access best = Access::none;
    auto shares =
        db.prepare("SELECT access FROM shares WHERE todo_id = ?1 AND status = 'accepted' AND email = ?2");
    shares.bind(1, todo_id).bind(2, me.email);
    while (shares.step()) best = std::max(best, from_text(shares.text(0)));
    if (auto category = s.optional_integer(1)) {
        best = std::max(best, std::min(category_access(db, me, *category), Access::write));
    }
    return best;
}

std::vector<std::int64_t> visible_category_ids(Database& db, const Account& me) {
    // The shared prefix already uses ?1 for the email, so the account id has to be ?2. UNION in
    // that prefix drops ids already found, which ends the recursion on a parent cycle.
    auto s = db.prepare(std::string(shared_groups_sql) +
                        "SELECT id FROM categories WHERE owner_id = ?2 OR id IN (SELECT id FROM shared) ORDER BY id");
    s.bind(1, me.email).bind(2, me.id);
    std::vector<std::int64_t> ids;
    while (s.step()) ids.push_back(s.integer(0));
    return ids;
}

std::vector<VisibleTodo> visible_todos(Database& db, const Account& me) {
    auto s = db.prepare(std::string(shared_groups_sql) + R"sql(
SELECT id, owner_id, category FROM todos
 WHERE owner_id = ?2
    OR category IN (SELECT id FROM shared)
    OR id IN (SELECT todo_id FROM shares WHERE todo_id IS NOT NULL AND status = 'accepted' AND email = ?1)
 ORDER BY id)sql");
    s.bind(1, me.email).bind(2, me.id);
    std::vector<VisibleTodo> todos;
    while (s.step()) todos.push_back(VisibleTodo{s.integer(0), s.integer(1), s.optional_integer(2)});
    return todos;
}

std::set<std::int64_t> category_subtree(Database& db, std::int64_t category_id) {
    // The walk is seeded with the parameter itself, so the result holds that id even when no such
    // category exists. With 2 under 1 and 3 under 2, starting at 2 gives {2, 3}.
    auto s = db.prepare(R"sql(
WITH RECURSIVE below(id) AS (
    SELECT ?1
    UNION
    SELECT c.id FROM categories c JOIN below b ON c.parent = b.id
)
SELECT id FROM below)sql");
    s.bind(1, category_id);
    std::set<std::int64_t> ids;
    while (s.step()) ids.insert(s.integer(0));
    return ids;
}

}  // namespace devservice
