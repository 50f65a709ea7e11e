#pragma once

#include <optional>
#include <string>

namespace devservice {

struct SignInRequest {
    std::string redirect;
    std::string device;
    std::string app;
    std::string challenge;
    std::string state;
};

// The only places a sign-in may return to: the app's loopback listener or its own link.
bool is_allowed_redirect(const std::string& redirect, const std::string& app);
// Why the sign-in page must not go on with this request, or nothing when it may.
std::optional<std::string> check_sign_in_request(const SignInRequest& request);

std::string approved_address(const SignInRequest& request, const std::string& code);
std::string denied_address(const SignInRequest& request);

}  // namespace devservice
