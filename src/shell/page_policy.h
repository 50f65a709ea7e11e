#pragma once

#include <string_view>

namespace vantrel {

// The private origin the document is served from.
inline constexpr std::string_view kPrivateScheme = "vantrel";
inline constexpr std::string_view kPrivateOrigin = "vantrel://localhost";
inline constexpr std::string_view kStartPage = "vantrel://localhost/index.html";

// The content security policy sent with every document response.
std::string_view page_policy();

// Whether an address belongs to the private origin (scheme, host and the path's leading slash).
bool is_private_address(std::string_view uri);

}  // namespace vantrel
