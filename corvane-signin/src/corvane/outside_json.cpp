#include "outside_json.h"

#include <simdjson.h>

#include <string>

namespace corvane {

namespace {

// The fast parser's document as the general one would have read it: whole
// numbers without a sign are unsigned, and of repeated keys the last one wins.
nlohmann::json to_json(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        const simdjson::dom::object fields = element.get_object().value_unsafe();
        nlohmann::json record = nlohmann::json::object();
        for (const simdjson::dom::key_value_pair field : fields) {
            record[std::string(field.key)] = to_json(field.value);
        }
        return record;
    }
    case Type::ARRAY: {
        const simdjson::dom::array items = element.get_array().value_unsafe();
        nlohmann::json array = nlohmann::json::array();
        array.get_ref<nlohmann::json::array_t&>().reserve(items.size());
        for (simdjson::dom::element item : items) array.push_back(to_json(item));
        return array;
    }
    case Type::STRING: return std::string(element.get_string().value_unsafe());
    case Type::INT64: {
        const std::int64_t value = element.get_int64().value_unsafe();
        if (value >= 0) return static_cast<std::uint64_t>(value);
        return value;
    }
    case Type::UINT64: return element.get_uint64().value_unsafe();
    case Type::DOUBLE: return element.get_double().value_unsafe();
    case Type::BOOL: return element.get_bool().value_unsafe();
    case Type::NULL_VALUE: return nullptr;
    }
    return nullptr;
}

}  // namespace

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

nlohmann::json parse_outside_json(std::string_view text, std::size_t spare) {
    simdjson::dom::parser parser;
    simdjson::error_code error = parser.allocate(text.size(), kJsonNestingLimit);
    simdjson::dom::element root;
    if (!error) error = parser.parse(text.data(), text.size(), spare < simdjson::SIMDJSON_PADDING).get(root);
    if (!error) return to_json(root);
    // The general parser decides what the fast one refuses: numbers beyond 64
    // bits, a leading byte order mark, and nesting right at the limit, which
    // the fast parser counts differently around a non-empty innermost value.
    if (nests_too_deep(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace corvane
