#include "request_body.h"

namespace devservice {

bool nests_too_deep(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::variant<nlohmann::json, BodyRefusal> read_json_object(std::string_view body) {
    // A body sent without a length is only measured once read.
    if (body.size() > max_json_body) return BodyRefusal{413, "The request body is too large."};
    if (body.empty()) return nlohmann::json::object();
    if (nests_too_deep(body)) {
        return BodyRefusal{400, "The request body is nested more than " + std::to_string(max_json_depth) +
                                    " levels deep."};
    }
    // JSON has no NUL byte anywhere, and the parser would take one for the end of the text.
    nlohmann::json value = body.find('\0') == std::string_view::npos ? nlohmann::json::parse(body, nullptr, false)
                                                                      : nlohmann::json(nlohmann::json::value_t::discarded);
    if (value.is_discarded()) return BodyRefusal{400, "The request body is not valid JSON."};
    if (value.is_null()) return nlohmann::json::object();
    if (!value.is_object()) return BodyRefusal{400, "The request body must be a JSON object."};
    return value;
}

}  // namespace devservice
