#pragma once

#include "database.h"

namespace devservice {

// Creates the tables on a new database; leaves an existing one as it is.
void apply_schema(Database& db);

}  // namespace devservice
