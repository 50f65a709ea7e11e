#include "auto_complete.h"

#include "time_rules.h"

#include <vector>

namespace devservice {

void complete_past_deadlines(Database& db, std::int64_t now_ms) {
    auto s = db.prepare(R"sql(
SELECT t.id, t.due_date, t.due_time, a.timezone
  FROM todos t JOIN accounts a ON a.id = t.owner_id
 WHERE t.auto_complete = 1 AND t.completed = 0 AND t.auto_completed = 0 AND t.due_date IS NOT NULL)sql");
    // Ids are collected first so that the updates do not change rows the query is still reading.
    std::vector<std::int64_t> due;
    while (s.step()) {
        if (now_ms >= deadline_instant_ms(s.text(3), s.text(1), s.optional_text(2))) due.push_back(s.integer(0));
    }
    for (auto id : due) {
        auto u = db.prepare("UPDATE todos SET completed = 1, auto_completed = 1 WHERE id = ?1");
        u.bind(1, id).run();
    }
}

}  // namespace devservice
