#include "request_body.h"

#include <corvane/json_scan.h>

namespace devservice {

std::variant<nlohmann::json, BodyRefusal> read_json_object(std::string_view body) {
    // A body sent without a length is only measured once read.
    if (body.size() > max_json_body) return BodyRefusal{413, "The request body is too large."};
    if (body.empty()) return nlohmann::json::object();
    if (corvane::nests_too_deep(body, max_json_depth)) {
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
