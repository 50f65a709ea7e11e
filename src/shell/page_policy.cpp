/*
 * Supplies the content security policy text and tests whether an address lies inside the private
 * origin.
 */
#include "page_policy.h"

namespace vantrel {

std::string_view page_policy() {
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
           "font-src 'self' data:; connect-src 'self' https://pellory.app";
}

bool is_private_address(std::string_view uri) {
    // The slash must follow the origin directly, so a longer host that merely begins alike is
    // refused.
    return uri.size() > kPrivateOrigin.size() && uri.starts_with(kPrivateOrigin) && uri[kPrivateOrigin.size()] == '/';
}

}  // namespace vantrel
