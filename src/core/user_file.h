#pragma once

#include "result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// The bytes of a file the user chose: a regular file (not a folder, not a
// symbolic link) of at most `limit` bytes, checked before and while reading.
// A file that breaks the rule fails with `refused`.
Result<std::string> read_chosen_file(const std::filesystem::path& path, std::size_t limit, std::string_view refused);

// Creates the file or replaces its content with exactly these bytes.
Status write_user_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantrel
