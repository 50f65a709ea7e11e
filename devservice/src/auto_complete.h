#pragma once

#include "database.h"

#include <cstdint>

namespace devservice {

// Marks completed every open task with auto_complete whose deadline has passed
// in its owner's time zone. Each task is completed this way once, so a person
// who reopens it afterwards keeps it open.
void complete_past_deadlines(Database& db, std::int64_t now_ms);

}  // namespace devservice
