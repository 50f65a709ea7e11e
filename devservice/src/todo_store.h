#pragma once

#include "access.h"
#include "http_reply.h"
#include "validation.h"

#include <cstdint>

namespace devservice {

// Checks the group a task is put in: unchanged, or one of the task owner's
// groups that the account may edit. Ungrouping is the owner's choice alone.
void check_task_group(Database& db, const Account& me, std::int64_t owner_id,
                      std::optional<std::int64_t> current, const Field<std::int64_t>& wanted, FieldErrors& errors);

std::int64_t insert_todo(Database& db, std::int64_t owner_id, const TodoChanges& changes);
void update_todo(Database& db, std::int64_t todo_id, const TodoChanges& changes);

}  // namespace devservice
