#pragma once

#include "access.h"
#include "http_reply.h"

#include <cstdint>
#include <string>

namespace devservice {

// Records as the account asking sees them; `base` is the service's own address
// (for links it hands out).
Json todo_record(Database& db, const Account& me, std::int64_t todo_id);
Json category_record(Database& db, const Account& me, std::int64_t category_id);
Json attachment_record(Database& db, std::int64_t attachment_id);
Json share_record(Database& db, const std::string& base, std::int64_t share_id);
Json public_link_record(Database& db, const std::string& base, std::int64_t link_id);
Json invitation_record(Database& db, std::int64_t share_id);
Json user_record(const Account& account);

std::string size_label(std::int64_t bytes);
// The words of a reminder that comes `lead_ms` before the task's deadline.
std::string reminder_label(std::int64_t lead_ms);

}  // namespace devservice
