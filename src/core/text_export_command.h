#pragma once

#include "command.h"

#include <cstddef>

namespace vantrel {

// The most text one export may write, in bytes of UTF-8.
inline constexpr std::size_t kExportLimit = 32 * 1024 * 1024;

// save_text_file: writes a text where the user chooses.
void add_text_export_commands(CommandTable& table);

}  // namespace vantrel
