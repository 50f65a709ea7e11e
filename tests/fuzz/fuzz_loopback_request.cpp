// The loopback listener's reading of the request line the browser sends back.
#include "fuzz_check.h"

#include <corvane/loopback.h>

namespace {

// As a browser writes a query value: spaces as "+", and "%", "+", "&", "#",
// controls and every byte outside ASCII as %XX in the given case of hex.
std::string query_encoded(std::string_view bytes, std::string_view hex) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '+';
        } else if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == '+' || c == '&' || c == '#') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

void require_text(const std::optional<std::string>& field) {
    if (field) FUZZ_REQUIRE(fuzz::is_utf8(*field));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);

    const corvane::Callback callback = corvane::parse_request_line(input);
    require_text(callback.code);
    require_text(callback.state);
    require_text(callback.error);

    const std::string decoded = corvane::decode_query_value(input);
    FUZZ_REQUIRE(fuzz::is_utf8(decoded));
    // Each byte becomes at most one U+FFFD.
    FUZZ_REQUIRE(decoded.size() <= 3 * input.size());
    if (fuzz::is_utf8(input) && input.find_first_of("%+") == std::string_view::npos) FUZZ_REQUIRE(decoded == input);

    // Whatever text the site sent comes back as it was, whichever fields surround it.
    if (fuzz::is_utf8(input)) {
        const std::string line = "GET /callback?scope=a%20b&state=" + query_encoded(input, "0123456789ABCDEF") +
                                 "&code=" + query_encoded(input, "0123456789abcdef") + "&x HTTP/1.1\r\n";
        const corvane::Callback echoed = corvane::parse_request_line(line);
        FUZZ_REQUIRE(echoed.code == input);
        FUZZ_REQUIRE(echoed.state == input);
        FUZZ_REQUIRE(!echoed.error);
        const corvane::Callback refused = corvane::parse_request_line("GET /callback?error=" + query_encoded(input, "0123456789ABCDEF"));
        FUZZ_REQUIRE(refused.error == input && !refused.code && !refused.state);
    }
    return 0;
}
