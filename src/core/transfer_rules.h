#pragma once

#include "command.h"

#include <string>
#include <string_view>

namespace vantrel {

// The ID of a task or attachment as it goes into a path: a number in its
// decimal form or a text of 1 to 20 digits, not all zero, leading zeros kept.
Result<std::string> validate_id(const Json& value);

// A name that is safe to give a file: no folders, no control characters, none
// of < > : " | ? *, no dots or white space at either end, at most 100
// characters, and "vantrel-file" when nothing but dots and spaces is left.
std::string safe_file_name(std::string_view name);

}  // namespace vantrel
