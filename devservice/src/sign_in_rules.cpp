/*
 * Decides whether an app's sign-in request may go on, and builds the address to return to with the
 * outcome. check_sign_in_request gives the first problem it finds as text. approved_address and
 * denied_address append to the redirect without checking it, so call them only for a request that
 * has passed.
 */
#include "sign_in_rules.h"

#include "http_reply.h"

#include <algorithm>
#include <regex>

namespace devservice {
namespace {

bool is_app_key(const std::string& app) {
    static const std::regex shape("[a-z0-9][a-z0-9-]{0,31}");
    return std::regex_match(app, shape);
}

// 43 characters of the URL-safe Base64 alphabet, without padding, is the length that 32 bytes
// encode to.
bool is_challenge(const std::string& challenge) {
    return challenge.size() == 43 && std::all_of(challenge.begin(), challenge.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

}  // namespace

// The pattern admits at most five digits, so std::stoi cannot overflow; port 70000 fits the
// pattern but fails the 65535 limit.
bool is_allowed_redirect(const std::string& redirect, const std::string& app) {
    static const std::regex loopback("http://127\\.0\\.0\\.1:([1-9][0-9]{0,4})/callback");
    std::smatch match;
    if (std::regex_match(redirect, match, loopback)) return std::stoi(match[1].str()) <= 65535;
    return is_app_key(app) && redirect == "pellory-" + app + "://account/callback";
}

std::optional<std::string> check_sign_in_request(const SignInRequest& request) {
    // This has to be tested by itself, because a loopback redirect is accepted without looking at
    // the app key.
    if (!is_app_key(request.app)) return "The app that asked to sign in did not say which app it is.";
    if (!is_allowed_redirect(request.redirect, request.app)) {
        return "The app asked to return to an address that Pellory does not allow, so nothing was shared.";
    }
    if (!is_challenge(request.challenge)) return "The sign-in request has no valid proof key.";
    if (request.state.empty() || request.state.size() > 512) return "The sign-in request has no valid state.";
    if (request.device.size() > 200) return "The device name is too long.";
    return std::nullopt;
}

// An allowed redirect has no query of its own, so "?" can start one here.
std::string approved_address(const SignInRequest& request, const std::string& code) {
    return request.redirect + "?code=" + percent_encode(code) + "&state=" + percent_encode(request.state);
}

std::string denied_address(const SignInRequest& request) {
    return request.redirect + "?error=access_denied&state=" + percent_encode(request.state);
}

}  // namespace devservice
