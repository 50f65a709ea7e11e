#pragma once

#include "database.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devservice {

struct Account {
    std::int64_t id = 0;
    std::string username;
    std::string name;
    std::string email;
    int week_starts_on = 0;
    bool show_weekend = false;
    std::string timezone = "UTC";
    std::int64_t quota_bytes = 0;
};

std::optional<Account> load_account(Database& db, std::int64_t id);
std::optional<Account> account_by_email(Database& db, const std::string& email);
std::vector<Account> all_accounts(Database& db);

// Ordered: each level grants everything the ones before it grant.
enum class Access { none, read, write, owner };

const char* access_name(Access access);
inline bool can_read(Access a) { return a >= Access::read; }
inline bool can_write(Access a) { return a >= Access::write; }

Access category_access(Database& db, const Account& me, std::int64_t category_id);
Access todo_access(Database& db, const Account& me, std::int64_t todo_id);

struct VisibleTodo {
    std::int64_t id = 0;
    std::int64_t owner_id = 0;
    std::optional<std::int64_t> category;
};

// Every group and task the account may see, in id order.
std::vector<std::int64_t> visible_category_ids(Database& db, const Account& me);
std::vector<VisibleTodo> visible_todos(Database& db, const Account& me);

// The group and every group below it (cycles end the walk).
std::set<std::int64_t> category_subtree(Database& db, std::int64_t category_id);

std::optional<std::int64_t> todo_owner(Database& db, std::int64_t todo_id);
std::optional<std::int64_t> category_owner(Database& db, std::int64_t category_id);

}  // namespace devservice
