/*
 * Decides which site the account calls may go to. The configured value is trimmed, replaced by the
 * default if empty, and then checked by scheme and authority; a bad value is refused, not replaced
 * by the default.
 */
#include "account_site.h"

#include "text.h"

#include <array>
#include <cstdint>

namespace corvane {

namespace {

// The address must start with the prefix. After it, "host:8443/x?y" gives "host:8443".
std::string_view authority_after(std::string_view address, std::string_view prefix) {
    std::string_view rest = address.substr(prefix.size());
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool is_usable_authority(std::string_view authority) {
    if (authority.empty()) return false;
    while (!authority.empty()) {
        const char32_t c = take_code_point(authority);
        // Text before "@" is user information, so the real host would be what follows it; some URL
        // parsers read a backslash as a slash.
        if (c == '@' || c == '\\' || is_white_space(c) || is_control(c)) return false;
    }
    return true;
}

bool is_loopback_authority(std::string_view authority) {
    for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
        if (!authority.starts_with(host)) continue;
        std::string_view rest = authority.substr(host.size());
        if (rest.empty()) return true;
        // A matching start is not enough: "localhost.other" and "localhost:" fail here, while
        // "localhost:8080" goes on to the digit check.
        if (rest.front() != ':' || rest.size() == 1) return false;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }
    return false;
}

}  // namespace

bool is_secure_address(std::string_view address) {
    address = trim_white_space(address);
    if (address.starts_with("https://")) return is_usable_authority(authority_after(address, "https://"));
    if (address.starts_with("http://")) {
        const std::string_view authority = authority_after(address, "http://");
        return is_usable_authority(authority) && is_loopback_authority(authority);
    }
    return false;
}

Result<std::string> resolve_account_site(const nlohmann::json& settings_map) {
    std::string_view site;
    const auto found = settings_map.find("accountSite");
    if (found != settings_map.end() && found->is_string()) site = found->get_ref<const std::string&>();
    site = trim_white_space(site);
    while (site.ends_with('/')) site.remove_suffix(1);
    // Tested after the slashes are gone, so a setting of "/" also means the default, as does one
    // that is not a string.
    if (site.empty()) site = kDefaultAccountSite;
    if (!is_secure_address(site)) return fail(std::string(kNotSecureText));
    return std::string(site);
}

// The type test comes first because get_ref throws on a value that is not a string.
bool is_usable_token(const nlohmann::json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

}  // namespace corvane
