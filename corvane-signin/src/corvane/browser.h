#pragma once

#include "result.h"

#include <string_view>

namespace corvane {

// The address as it will be opened: trimmed, and only a secure web address
// or the loopback sign-in return; otherwise the refusal text.
Result<std::string> openable_address(std::string_view address);

// Asks the desktop's launcher (xdg-open) to open the address in the system
// browser, without waiting for it.
Status open_in_browser(std::string_view address);

}  // namespace corvane
