// The list-service base address and the paths allowed under it. Input: the
// base address, a line feed, the path.
#include "fuzz_check.h"

#include "api_url.h"
#include "curl_url.h"
#include "service_context.h"

#include <array>

namespace {

// Feeds arbitrary text to normalise_list_api_base and api_url and checks whatever they accept
// against rules worked out separately here. A refusal is a valid outcome; only an accepted result
// is examined. Accepted addresses are parsed again with curl, and the part below the base must
// name one of the listed routes. If the base is refused, the default one takes its place, so the
// path half of the input is still tested.
constexpr std::array<std::string_view, 7> kHeads = {"todos", "categories", "shares", "invitations", "attachments", "public-links",
                                                    "calendar-events"};

// parts_of fills this by position, so the order of the fields must match its return list.
struct Parts {
    std::optional<std::string> scheme, user, password, host, port, path, query, fragment;
};

Parts parts_of(const std::string& address) {
    vantrel::CurlUrl url(curl_url());
    // With flags 0 curl does not guess a scheme, so an address without one fails here.
    FUZZ_REQUIRE(url && curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) == CURLUE_OK);
    // The default-port flag fills in the port that belongs to the scheme, such as 443 for https,
    // so a written and an implied port compare equal.
    return {vantrel::url_part(url.get(), CURLUPART_SCHEME),   vantrel::url_part(url.get(), CURLUPART_USER),
            vantrel::url_part(url.get(), CURLUPART_PASSWORD), vantrel::url_part(url.get(), CURLUPART_HOST),
            vantrel::url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT), vantrel::url_part(url.get(), CURLUPART_PATH),
            vantrel::url_part(url.get(), CURLUPART_QUERY), vantrel::url_part(url.get(), CURLUPART_FRAGMENT)};
}

bool is_visible_ascii(std::string_view text) {
    for (const char c : text) {
        // Bytes from 0x80 up are refused whether char is signed or not: they are either negative
        // or above 0x7F.
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// No white space or control bytes; a host may keep its letters outside ASCII.
bool is_one_word(std::string_view text) {
    for (const char c : text) {
        // The c >= 0 test lets bytes of UTF-8 letters through where char is signed and they are
        // negative.
        if ((c >= 0 && c <= 0x20) || c == 0x7F) return false;
    }
    return true;
}

std::string_view route_of(std::string_view below) { return below.substr(0, below.find('?')); }

// A path below the base, up to its query, that names a route of the list service.
bool names_a_route(std::string_view below) {
    const std::string_view route = route_of(below);
    if (route == "auth/me/") return true;
    const std::string_view head = route.substr(0, route.find('/'));
    bool known = false;
    for (const std::string_view allowed : kHeads) known = known || head == allowed;
    if (!known) return false;
    for (std::string_view rest = route;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [address, path] = fuzz::split_line(fuzz::bytes_of(data, size));

    const auto written = vantrel::normalise_list_api_base(address);
    if (written) {
        const auto again = vantrel::normalise_list_api_base(*written);
        // Normalising twice must change nothing, so a saved address stays the same when it is read
        // and written again.
        FUZZ_REQUIRE(again && *again == *written);
        FUZZ_REQUIRE(is_one_word(*written));
        // The address comes from the settings file's JSON, which is always UTF-8.
        if (fuzz::is_utf8(address)) FUZZ_REQUIRE(fuzz::is_utf8(*written));
        const Parts base = parts_of(*written);
        // Plain http is accepted only for these three hosts. curl reports an IPv6 host with its
        // brackets.
        const bool local = base.host == "localhost" || base.host == "127.0.0.1" || base.host == "[::1]";
        FUZZ_REQUIRE(base.scheme == "https" || (base.scheme == "http" && local));
        FUZZ_REQUIRE(!base.user && !base.password && !base.query && !base.fragment);
        // Exactly one slash at the end, because api_url's result must begin with the whole base
        // text and continue directly with the route.
        FUZZ_REQUIRE(base.path && base.path->ends_with("/") && !base.path->ends_with("//"));
        FUZZ_REQUIRE(written->ends_with(*base.path));
    }

    // An accepted base already ends in a slash, as checked above; the default constant has none,
    // so one is added.
    const std::string base_text = written ? *written : std::string(vantrel::kDefaultListApiBase) + "/";
    const auto url = vantrel::api_url(base_text, path);
    if (url) {
        FUZZ_REQUIRE(url->starts_with(base_text));
        const std::string_view below = std::string_view(*url).substr(base_text.size());
        FUZZ_REQUIRE(is_visible_ascii(below));
        FUZZ_REQUIRE(names_a_route(below));
        const Parts base = parts_of(base_text);
        const Parts full = parts_of(*url);
        // Whatever the path holds, it must not change which server the request goes to.
        FUZZ_REQUIRE(full.scheme == base.scheme && full.host == base.host && full.port == base.port);
        FUZZ_REQUIRE(!full.user && !full.password && !full.fragment);
        // Escapes written by the caller could hide a dot segment from the check.
        FUZZ_REQUIRE(names_a_route(path));
        // A percent sign is refused only before the query: %2e%2e would pass the segment check as
        // ordinary text and yet decode to two dots.
        FUZZ_REQUIRE(route_of(path) == "auth/me/" || route_of(path).find('%') == std::string_view::npos);
        // A # would start a fragment and cut the path short, and some parsers read a backslash as
        // a slash.
        FUZZ_REQUIRE(path.find_first_of("#\\") == std::string_view::npos);
    }
    return 0;
}
