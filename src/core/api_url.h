#pragma once

#include "result.h"

#include <string>
#include <string_view>

namespace vantrel {

// The full address of a list-service path under the base address, or the
// refusal text. The path is relative to the base and may carry a query.
Result<std::string> api_url(std::string_view base, std::string_view path);

}  // namespace vantrel
