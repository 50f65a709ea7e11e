#pragma once

#include "result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::sys {

// Each wraps one system call; a failure is the operating system's own text.
std::string error_text(int error_number);

Result<int> open_new_file(const std::filesystem::path& path, unsigned mode);
Status write_all(int fd, std::string_view bytes);
Status flush_file(int fd);
Status close_file(int fd);
Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
Status flush_folder(const std::filesystem::path& folder);
Status make_private_folder(const std::filesystem::path& folder);

}  // namespace corvane::sys
