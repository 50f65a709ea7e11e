#include "outside_json.h"

#include <simdjson.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace {

using Json = nlohmann::json;

static_assert(kOutsideJsonPadding >= simdjson::SIMDJSON_PADDING);

// The fast parser's document as the general one would have read it: whole
// numbers without a sign are unsigned, and of repeated keys the last one wins.
Json to_json(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        const simdjson::dom::object fields = element.get_object().value_unsafe();
        Json record = Json::object();
        for (const simdjson::dom::key_value_pair field : fields) {
            record[std::string(field.key)] = to_json(field.value);
        }
        return record;
    }
    case Type::ARRAY: {
        const simdjson::dom::array items = element.get_array().value_unsafe();
        Json array = Json::array();
        array.get_ref<Json::array_t&>().reserve(items.size());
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

// Builds from the general parser's events what its own builder would, except
// that nothing nesting deeper than the limit is built. The value holding it
// becomes a discarded value: the whole document, or for a call the member of
// the record (or of its arguments' record) that holds it.
class LimitedBuilder {
public:
    explicit LimitedBuilder(std::optional<std::string_view> arguments) : arguments_(arguments) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(Json::string_t& key) {
        if (skipped_ == 0) key_ = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(root_); }

private:
    struct Open {
        Json* value;
        // A member of this record that nests too deep is discarded alone.
        bool apart;
    };

    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& member = parent[key_];
        member = std::move(value);
        return &member;
    }

    bool add(Json value) {
        if (skipped_ == 0) place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (skipped_ > 0) {
            ++skipped_;
            return true;
        }
        if (open_.size() == kJsonNestingLimit) {
            discard_holder();
            return true;
        }
        const bool record = container.is_object() && arguments_;
        const bool apart = record && (open_.empty() || (open_.size() == 1 && open_[0].apart && key_ == *arguments_));
        open_.push_back({place(std::move(container)), apart});
        return true;
    }

    // The one open value that is not kept apart from its siblings, and
    // everything still open inside it, are skipped to their ends.
    void discard_holder() {
        std::size_t holder = 0;
        while (open_[holder].apart) ++holder;
        *open_[holder].value = Json(Json::value_t::discarded);
        skipped_ = open_.size() - holder + 1;
        open_.resize(holder);
    }

    bool close() {
        if (skipped_ > 0) {
            --skipped_;
        } else {
            open_.pop_back();
        }
        return true;
    }

    std::optional<std::string_view> arguments_;
    Json root_;
    std::vector<Open> open_;
    std::string key_;
    // Ends still to come of what is being skipped.
    std::size_t skipped_ = 0;
};

Json read(std::string_view text, std::size_t spare, std::optional<std::string_view> arguments, bool surrogates_replaced = false) {
    simdjson::dom::parser parser;
    simdjson::error_code error = parser.allocate(text.size(), kJsonNestingLimit);
    simdjson::dom::element root;
    if (!error) error = parser.parse(text.data(), text.size(), spare < simdjson::SIMDJSON_PADDING).get(root);
    if (!error) return to_json(root);
    // No JSON holds a NUL byte, and the general parser takes one for the end of its input.
    if (text.find('\0') != std::string_view::npos) return Json(Json::value_t::discarded);
    if (!surrogates_replaced) {
        if (const std::optional<std::string> replaced = lone_surrogates_replaced(text, text.size() + kOutsideJsonPadding)) {
            return read(*replaced, replaced->capacity() - replaced->size(), arguments, true);
        }
    }
    // The general parser decides what the fast one refuses: numbers beyond 64
    // bits, a leading byte order mark, and nesting at the limit, which the fast
    // parser counts differently around a non-empty innermost value, or beyond.
    LimitedBuilder builder(arguments);
    if (!Json::sax_parse(text, &builder)) return Json(Json::value_t::discarded);
    return builder.take();
}

}  // namespace

nlohmann::json parse_outside_json(std::string_view text, std::size_t spare) { return read(text, spare, std::nullopt); }

nlohmann::json parse_outside_call(std::string_view text, std::string_view arguments, std::size_t spare) {
    return read(text, spare, arguments);
}

}  // namespace corvane
