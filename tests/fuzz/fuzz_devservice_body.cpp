// The development service's reading of a request body, against nlohmann/json
// on the same bytes: a body is read exactly when it is JSON, an object (or
// null or nothing) and at most 512 levels deep, and is read as nlohmann/json
// reads it. The object then goes through the routes' field readers, and what
// they accept stays within each field's bounds.
#include "fuzz_check.h"

#include "request_body.h"
#include "time_rules.h"
#include "validation.h"

#include <algorithm>

namespace {

using Json = nlohmann::json;

// How deep a valid document nests, measured by nlohmann/json's event parser,
// which keeps its own stack and so measures any depth.
struct DepthMeter {
    std::size_t depth = 0;
    std::size_t deepest = 0;

    bool open() {
        deepest = std::max(deepest, ++depth);
        return true;
    }
    bool close() {
        --depth;
        return true;
    }
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool key(std::string&) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

template <class T>
bool within(const std::optional<std::optional<T>>& field, T low, T high) {
    return !field || !*field || (**field >= low && **field <= high);
}

bool fits_name(const std::optional<std::string>& name, std::size_t most) {
    using namespace devservice;
    return !name || (!name->empty() && trim(*name) == *name && character_count(*name) <= most);
}

void check_task_fields(const Json& body, bool creating) {
    using namespace devservice;
    FieldErrors errors;
    const TodoChanges changes = read_todo_changes(body, creating, errors);
    if (!errors.empty()) return;
    FUZZ_REQUIRE(!creating || changes.title);
    FUZZ_REQUIRE(fits_name(changes.title, max_title_length));
    FUZZ_REQUIRE(!changes.priority || (*changes.priority >= 1 && *changes.priority <= 3));
    FUZZ_REQUIRE(within<std::int64_t>(changes.estimated_minutes, 1, max_estimate_minutes));
    FUZZ_REQUIRE(within<std::int64_t>(changes.category, 1, INT64_MAX));
    FUZZ_REQUIRE(!changes.due_date || !*changes.due_date || is_date_key(**changes.due_date));
    FUZZ_REQUIRE(!changes.due_time || !*changes.due_time || is_time_of_day(**changes.due_time));
    if (changes.reminder_times) {
        const auto& times = *changes.reminder_times;
        FUZZ_REQUIRE(times.size() <= max_reminders);
        FUZZ_REQUIRE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end());
    }
}

void check_group_and_profile_fields(const Json& body) {
    using namespace devservice;
    FieldErrors group_errors;
    const CategoryChanges group = read_category_changes(body, true, group_errors);
    if (group_errors.empty()) {
        FUZZ_REQUIRE(fits_name(group.name, max_group_name_length));
        FUZZ_REQUIRE(!group.color || is_colour(*group.color));
        FUZZ_REQUIRE(within<std::int64_t>(group.parent, 1, INT64_MAX));
    }
    FieldErrors profile_errors;
    const ProfileChanges profile = read_profile_changes(body, profile_errors);
    if (profile_errors.empty()) {
        FUZZ_REQUIRE(!profile.week_starts_on || (*profile.week_starts_on >= 0 && *profile.week_starts_on <= 6));
        FUZZ_REQUIRE(!profile.timezone || is_zone_name(*profile.timezone));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);
    const auto read = devservice::read_json_object(input);
    const auto* refusal = std::get_if<devservice::BodyRefusal>(&read);
    if (refusal) {
        // A refusal is a value: a client's error with words for the person, never a crash.
        FUZZ_REQUIRE(refusal->status == 400 || refusal->status == 413);
        FUZZ_REQUIRE(!refusal->detail.empty() && fuzz::is_utf8(refusal->detail));
    }

    // nlohmann/json takes a NUL byte for the end of the text; JSON has none anywhere.
    DepthMeter meter;
    const bool valid = !input.empty() && input.find('\0') == std::string_view::npos && Json::sax_parse(input, &meter);
    const bool too_deep = valid && meter.deepest > devservice::max_json_depth;
    if (input.empty()) {
        FUZZ_REQUIRE(!refusal && std::get<Json>(read) == Json::object());
    } else if (!valid) {
        FUZZ_REQUIRE(refusal && refusal->status == 400);
    } else if (too_deep) {
        FUZZ_REQUIRE(refusal && refusal->detail == "The request body is nested more than 512 levels deep.");
    } else {
        // Within the limit, nlohmann/json may read and copy the value recursively.
        const Json reference = Json::parse(input);
        if (reference.is_object() || reference.is_null()) {
            FUZZ_REQUIRE(!refusal);
            FUZZ_REQUIRE(std::get<Json>(read) == (reference.is_null() ? Json::object() : reference));
        } else {
            FUZZ_REQUIRE(refusal && refusal->detail == "The request body must be a JSON object.");
        }
    }
    if (refusal) return 0;

    const Json& body = std::get<Json>(read);
    FUZZ_REQUIRE(body.is_object());
    FUZZ_REQUIRE(Json::parse(body.dump()) == body);
    check_task_fields(body, true);
    check_task_fields(body, false);
    check_group_and_profile_fields(body);
    return 0;
}
