/*
 * Builds a request address from a base and a relative path, and refuses results that leave the
 * base. The path text is checked first, then libcurl resolves it, and the resolved scheme, host,
 * port and path are compared with those of the base.
 */
#include "api_url.h"

#include "curl_url.h"

#include <corvane/text.h>

#include <array>
#include <memory>

namespace vantrel {

namespace {

std::string part_of(CURLU* url, CURLUPart part, unsigned flags = 0) { return url_part(url, part, flags).value_or(""); }

constexpr std::array kAllowedHeads = {"todos", "categories", "shares", "invitations", "attachments", "public-links", "calendar-events"};

bool allowed_route(std::string_view route) {
    const std::string_view head = route.substr(0, route.find('/'));
    for (const std::string_view allowed : kAllowedHeads) {
        // A percent sign is refused in the route, as has_dot_segment compares literal text and
        // would miss "%2e%2e". The query may contain one.
        if (head == allowed) return route.find('%') == std::string_view::npos;
    }
    return route == "auth/me/";
}

bool has_dot_segment(std::string_view route) {
    while (true) {
        const auto slash = route.find('/');
        const std::string_view segment = route.substr(0, slash);
        if (segment == "." || segment == "..") return true;
        if (slash == std::string_view::npos) return false;
        route.remove_prefix(slash + 1);
    }
}

bool has_control(std::string_view path) {
    while (!path.empty()) {
        if (corvane::is_control(corvane::take_code_point(path))) return true;
    }
    return false;
}

// The parser takes no raw spaces; they go as %20, as a browser's address parser sends them.
std::string spaces_encoded(std::string_view path) {
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        if (c == ' ') {
            encoded += "%20";
        } else {
            encoded += c;
        }
    }
    return encoded;
}

constexpr const char* kOutside = "Vantrel refused a path outside its API";
constexpr const char* kInvalid = "The API path is invalid";

}  // namespace

Result<std::string> api_url(std::string_view base, std::string_view path) {
    // The route ends at the first question mark, so the segment checks do not apply to the query.
    const std::string_view route = path.substr(0, path.find('?'));
    if (!allowed_route(route) || has_dot_segment(route)) return fail(kOutside);
    if (path.find_first_of("#\\") != std::string_view::npos || has_control(path)) return fail(kOutside);

    const std::string base_text(base);
    CurlUrl base_url(curl_url());
    CurlUrl url(curl_url());
    if (!base_url || !url || curl_url_set(base_url.get(), CURLUPART_URL, base_text.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, base_text.c_str(), 0) != CURLUE_OK) {
        return fail(kInvalid);
    }
    const std::string relative = spaces_encoded(path);
    // Setting a relative address on a handle that already holds one resolves it against that one,
    // which is why url was loaded with the base.
    if (curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), CURLU_URLENCODE) != CURLUE_OK) return fail(kInvalid);

    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST}) {
        if (part_of(url.get(), part) != part_of(base_url.get(), part)) return fail(kOutside);
    }
    // The default-port flag fills in an unstated port, so https with and without :443 compare
    // equal.
    if (part_of(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) != part_of(base_url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
        return fail(kOutside);
    }
    if (!part_of(url.get(), CURLUPART_PATH).starts_with(part_of(base_url.get(), CURLUPART_PATH))) return fail(kOutside);
    return part_of(url.get(), CURLUPART_URL);
}

}  // namespace vantrel
