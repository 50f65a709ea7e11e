/*
 * Builds the service's HTTP replies and the text forms they rely on: entity tags, escaped HTML,
 * percent-encoding and ids. JSON replies are dumped to text once, and that same text is hashed for
 * the ETag and sent as the body, so a later If-Match or If-None-Match compares against the exact
 * bytes.
 */
#include "http_reply.h"

#include "crypto.h"

namespace devservice {

std::string entity_tag(const std::string& body) {
    std::string tag = sha256_hex(body);
    // Keeps half of the 64 hex digits; with the quotes the tag is 34 characters long.
    tag.resize(32);
    tag.insert(tag.begin(), '"');
    tag.push_back('"');
    return tag;
}

namespace {

// The entity tags of an If-Match or If-None-Match list, trimmed.
std::vector<std::string> listed_tags(const std::string& header) {
    std::vector<std::string> tags;
    std::size_t pos = 0;
    // Equality is allowed because a trailing comma leaves pos at the end, where substr still gives
    // an empty item. Blank items are dropped, and splitting at every comma suits tags made of hex
    // digits.
    while (pos <= header.size()) {
        std::size_t comma = header.find(',', pos);
        std::string item = header.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        auto first = item.find_first_not_of(" \t");
        auto last = item.find_last_not_of(" \t");
        if (first != std::string::npos) tags.push_back(item.substr(first, last - first + 1));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return tags;
}

}  // namespace

bool if_none_match_hits(const std::string& header, const std::string& tag) {
    for (auto item : listed_tags(header)) {
        // Weak comparison: W/"ab" matches "ab" here, unlike in if_match_hits.
        if (item.rfind("W/", 0) == 0) item = item.substr(2);
        if (item == "*" || item == tag) return true;
    }
    return false;
}

bool if_match_hits(const std::string& header, const std::string& tag) {
    // Strong comparison: a weak tag never matches.
    for (const auto& item : listed_tags(header)) {
        if (item == "*" || item == tag) return true;
    }
    return false;
}

void send_json(const httplib::Request& req, httplib::Response& res, int status, const Json& body) {
    std::string text = body.dump();
    if (status == 200 || status == 201) {
        std::string tag = entity_tag(text);
        res.set_header("ETag", tag);
        if (req.method == "GET") {
            // A client may store the reply but must ask again before reusing it, which is what
            // leads to the 304 below.
            res.set_header("Cache-Control", "no-cache");
            if (req.has_header("If-None-Match") && if_none_match_hits(req.get_header_value("If-None-Match"), tag)) {
                // Returns before set_content, so the 304 carries the ETag header but no body.
                res.status = 304;
                return;
            }
        }
    }
    res.status = status;
    res.set_content(text, "application/json");
}

void send_no_content(httplib::Response& res) { res.status = 204; }

void send_detail(httplib::Response& res, int status, const std::string& detail) {
    res.status = status;
    res.set_content(Json{{"detail", detail}}.dump(), "application/json");
}

void send_field_errors(httplib::Response& res, const FieldErrors& errors) {
    Json body = Json::object();
    // The map iterates by field name, so the body lists fields alphabetically, not in the order
    // the problems were found.
    for (const auto& [field, problems] : errors) body[field] = problems;
    res.status = 400;
    res.set_content(body.dump(), "application/json");
}

void send_html(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    // Scripts and outside resources are blocked; inline styles and forms posting back to this
    // service still work.
    res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(html, "text/html; charset=utf-8");
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands of inserted entities are not escaped again. Both
    // quote marks are covered, which suits attribute values in either style.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, since a negative char would index outside the hex table. The UTF-8 bytes C3 A9
    // become "%C3%A9".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::int64_t> parse_id(std::string_view text) {
    // Eighteen digits stay below 10^18, which fits a signed 64-bit integer, so the loop needs no
    // overflow check.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Leading zeros are accepted, so "007" gives 7, but "000" is refused.
    if (value == 0) return std::nullopt;
    return value;
}

}  // namespace devservice
