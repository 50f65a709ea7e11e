#include "account_site.h"

#include <array>
#include <cstdint>

namespace corvane {

namespace {

// Decodes one UTF-8 character at the front of the text; a broken sequence reads as one U+FFFD byte.
char32_t take_code_point(std::string_view& text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    char32_t point = lead;
    if (lead >= 0x80 && lead < 0xC0) {
        text.remove_prefix(1);
        return 0xFFFD;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        point = lead & 0x07;
    }
    if (length > text.size()) {
        text.remove_prefix(1);
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            text.remove_prefix(1);
            return 0xFFFD;
        }
        point = (point << 6) | (byte(i) & 0x3F);
    }
    text.remove_prefix(length);
    return point;
}

bool is_white_space(char32_t c) {
    static constexpr std::array<char32_t, 25> spaces{
        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
        0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t s : spaces) {
        if (c == s) return true;
    }
    return false;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        std::string_view rest = text;
        if (!is_white_space(take_code_point(rest))) break;
        text = rest;
    }
    // From the back: find the last character that is not white space.
    std::size_t keep = 0;
    std::string_view scan = text;
    while (!scan.empty()) {
        const char32_t c = take_code_point(scan);
        if (!is_white_space(c)) keep = text.size() - scan.size();
    }
    return text.substr(0, keep);
}

std::string_view authority_after(std::string_view address, std::string_view prefix) {
    std::string_view rest = address.substr(prefix.size());
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool is_usable_authority(std::string_view authority) {
    if (authority.empty()) return false;
    while (!authority.empty()) {
        const char32_t c = take_code_point(authority);
        if (c == '@' || c == '\\' || is_white_space(c) || is_control(c)) return false;
    }
    return true;
}

bool is_loopback_authority(std::string_view authority) {
    for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
        if (!authority.starts_with(host)) continue;
        std::string_view rest = authority.substr(host.size());
        if (rest.empty()) return true;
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
    if (site.empty()) site = kDefaultAccountSite;
    if (!is_secure_address(site)) return fail(std::string(kNotSecureText));
    return std::string(site);
}

bool is_usable_token(const nlohmann::json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

}  // namespace corvane
