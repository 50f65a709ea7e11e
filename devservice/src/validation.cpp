/*
 * Turns JSON request bodies into typed sets of changes for tasks, groups and profiles, gathering
 * the errors by field instead of stopping at the first faulty one. The three read_*_changes
 * functions look up each key they know, pass its value to a shared reader for its kind, and ignore
 * other keys. A faulty field stays unset just like an absent one, so only the errors map tells
 * them apart and it must be looked at before the changes are used. Nothing here reads the database
 * or keeps state between calls.
 */
#include "validation.h"

#include "time_rules.h"

#include <algorithm>
#include <cmath>

namespace devservice {
namespace {

constexpr const char* required_text = "This field is required.";
constexpr const char* not_null_text = "This field may not be null.";

// The key must be present, since at() throws otherwise; callers test contains() first. The text
// comes back untrimmed.
std::optional<std::string> read_text(const nlohmann::json& body, const char* key, FieldErrors& errors) {
    const auto& value = body.at(key);
    if (value.is_null()) {
        errors[key].push_back(not_null_text);
        return std::nullopt;
    }
    if (!value.is_string()) {
        errors[key].push_back("Enter text.");
        return std::nullopt;
    }
    return value.get<std::string>();
}

// Null, 0, 1 and the text "true" are refused alike; nothing is coerced.
std::optional<bool> read_bool(const nlohmann::json& body, const char* key, FieldErrors& errors) {
    const auto& value = body.at(key);
    if (!value.is_boolean()) {
        errors[key].push_back("Must be true or false.");
        return std::nullopt;
    }
    return value.get<bool>();
}

std::optional<std::int64_t> read_integer(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // Outside 64 bits the conversion is undefined; no field takes such a number anyway.
        constexpr double bound = 0x1p63;
        // Whole floats count as integers: 3.0 gives 3, 2.5 gives nothing. The upper bound is
        // strict because 2^63 itself does not fit, while -2^63 does.
        if (d >= -bound && d < bound && d == std::trunc(d)) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Text that may be null, where an empty text also means "none".
Field<std::string> read_optional_shape(const nlohmann::json& body, const char* key, bool (*valid)(std::string_view),
                                       const char* message, FieldErrors& errors) {
    const auto& value = body.at(key);
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) {
        // The outer optional is filled and the inner one empty, which means "set to null". The
        // plain nullopt below leaves the outer one empty, as if the key were absent.
        return std::optional<std::string>{};
    }
    // The type is tested first because get<std::string>() throws on other JSON types.
    if (!value.is_string() || !valid(value.get<std::string>())) {
        errors[key].push_back(message);
        return std::nullopt;
    }
    return std::optional<std::string>{value.get<std::string>()};
}

Field<std::int64_t> read_optional_id(const nlohmann::json& body, const char* key, const char* message,
                                     FieldErrors& errors) {
    const auto& value = body.at(key);
    // Only null clears the id; an empty text is handed to json_id like other text.
    if (value.is_null()) return std::optional<std::int64_t>{};
    auto id = json_id(value);
    if (!id) {
        errors[key].push_back(message);
        return std::nullopt;
    }
    return std::optional<std::int64_t>{*id};
}

std::optional<std::string> read_name(const nlohmann::json& body, const char* key, std::size_t max,
                                     FieldErrors& errors) {
    auto text = read_text(body, key, errors);
    // read_text has already recorded the error, so adding another would report the field twice.
    if (!text) return std::nullopt;
    std::string trimmed = trim(*text);
    if (trimmed.empty()) {
        errors[key].push_back("This field may not be blank.");
        return std::nullopt;
    }
    // Length is measured after trimming and in characters, so outer spaces and multi-byte letters
    // do not use up the limit. A name of exactly max characters passes.
    if (character_count(trimmed) > max) {
        errors[key].push_back("Ensure this field has no more than " + std::to_string(max) + " characters.");
        return std::nullopt;
    }
    return trimmed;
}

}  // namespace

// Strips the six ASCII blanks only; a non-breaking space stays. Text made up of blanks gives an
// empty string.
std::string trim(std::string_view text) {
    const char* space = " \t\r\n\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per code point: "é" is C3
// A9 and counts as 1. A separate combining accent counts on its own.
std::size_t character_count(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<std::int64_t> json_id(const nlohmann::json& value) {
    if (value.is_string()) return parse_id(value.get<std::string>());
    // Null, booleans, zero and negative numbers all end up as nothing; 7 and 7.0 both give 7.
    auto number = read_integer(value);
    if (number && *number > 0) return number;
    return std::nullopt;
}

bool is_email_address(std::string_view text) {
    if (text.size() > 254) return false;
    auto at = text.find('@');
    if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) return false;
    std::string_view domain = text.substr(at + 1);
    auto dot = domain.find('.');
    // The missing-dot test must precede back(), which is undefined on the empty domain of "a@".
    if (dot == 0 || dot == std::string_view::npos || domain.back() == '.') return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes of non-ASCII letters would be negative where char is signed and
        // be refused as control characters.
        return static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>' || c == '"' || c == ',' || c == 0x7F;
    });
}

bool is_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The creating flag affects only the title, which a new task must have. Fields are judged one by
// one: a due time without a due date is not an error here.
TodoChanges read_todo_changes(const nlohmann::json& body, bool creating, FieldErrors& errors) {
    TodoChanges changes;
    if (body.contains("title")) {
        changes.title = read_name(body, "title", max_title_length, errors);
    } else if (creating) {
        errors["title"].push_back(required_text);
    }
    if (body.contains("notes")) {
        const auto& notes = body.at("notes");
        // Notes have no null state, so null becomes empty text. Other text is kept as sent,
        // untrimmed.
        if (notes.is_null()) changes.notes = std::string();
        else if (notes.is_string()) changes.notes = notes.get<std::string>();
        else errors["notes"].push_back("Enter text.");
    }
    if (body.contains("category")) {
        // Only the form of the id is checked here, not whether such a group exists.
        changes.category = read_optional_id(body, "category", "Choose a group by its id.", errors);
    }
    if (body.contains("priority")) {
        const auto& value = body.at("priority");
        // Null means the middle priority, 2, rather than "no priority".
        auto number = value.is_null() ? std::optional<std::int64_t>(2) : read_integer(value);
        if (number && *number >= 1 && *number <= 3) changes.priority = static_cast<int>(*number);
        else errors["priority"].push_back("Choose a priority from 1 (low) to 3 (high).");
    }
    if (body.contains("due_date")) {
        changes.due_date = read_optional_shape(body, "due_date", is_date_key, "Enter a date as YYYY-MM-DD.", errors);
    }
    if (body.contains("due_time")) {
        // The text is kept as sent, so 09:30 and 09:30:00 stay different strings.
        changes.due_time =
            read_optional_shape(body, "due_time", is_time_of_day, "Enter a time as HH:MM or HH:MM:SS.", errors);
    }
    if (body.contains("estimated_minutes")) {
        const auto& value = body.at("estimated_minutes");
        if (value.is_null()) {
            changes.estimated_minutes = std::optional<std::int64_t>{};
        } else {
            auto number = read_integer(value);
            if (number && *number >= 1 && *number <= max_estimate_minutes) {
                changes.estimated_minutes = std::optional<std::int64_t>{*number};
            } else {
                // The limit is written out in this message, so it must change together with
                // max_estimate_minutes.
                errors["estimated_minutes"].push_back("Enter a whole number of minutes from 1 to 10080.");
            }
        }
    }
    if (body.contains("completed")) changes.completed = read_bool(body, "completed", errors);
    if (body.contains("auto_complete")) changes.auto_complete = read_bool(body, "auto_complete", errors);
    if (body.contains("reminder_times")) {
        const auto& value = body.at("reminder_times");
        std::vector<std::int64_t> times;
        if (value.is_null()) {
            // Null and an empty list both give a present, empty list, which differs from leaving
            // the key out.
            changes.reminder_times = times;
        } else if (!value.is_array()) {
            errors["reminder_times"].push_back("Send a list of reminder times.");
        } else {
            bool ok = true;
            for (const auto& item : value) {
                auto instant = item.is_string() ? parse_instant_ms(item.get<std::string>()) : std::nullopt;
                if (!instant) {
                    errors["reminder_times"].push_back(
                        "Enter each reminder as a date and time with its offset, such as 2026-01-31T09:00:00.000Z.");
                    ok = false;
                    // Stopping at the first bad item keeps the same message from being repeated
                    // for each one.
                    break;
                }
                times.push_back(*instant);
            }
            // unique() drops only neighbours, so sorting comes first. Instants are compared, not
            // texts: 09:00Z and 10:00+01:00 on the same day become one reminder.
            std::sort(times.begin(), times.end());
            times.erase(std::unique(times.begin(), times.end()), times.end());
            // The limit applies after duplicates are gone, so 21 entries with one repeat pass.
            if (ok && times.size() > max_reminders) {
                errors["reminder_times"].push_back("Set at most 20 reminders.");
                ok = false;
            }
            if (ok) changes.reminder_times = times;
        }
    }
    return changes;
}

CategoryChanges read_category_changes(const nlohmann::json& body, bool creating, FieldErrors& errors) {
    CategoryChanges changes;
    if (body.contains("name")) {
        changes.name = read_name(body, "name", max_group_name_length, errors);
    } else if (creating) {
        errors["name"].push_back(required_text);
    }
    if (body.contains("color")) {
        auto text = read_text(body, "color", errors);
        // The second test keeps a null or non-text value, already reported by read_text, from
        // getting a second message.
        if (text && is_colour(*text)) changes.color = *text;
        else if (text) errors["color"].push_back("Enter a colour as #rrggbb.");
    }
    if (body.contains("parent")) {
        changes.parent = read_optional_id(body, "parent", "Choose a group by its id.", errors);
    }
    return changes;
}

ProfileChanges read_profile_changes(const nlohmann::json& body, FieldErrors& errors) {
    ProfileChanges changes;
    if (body.contains("week_starts_on")) {
        auto number = read_integer(body.at("week_starts_on"));
        // Zero is a valid day, so the presence of a number is tested apart from its value.
        if (number && *number >= 0 && *number <= 6) changes.week_starts_on = static_cast<int>(*number);
        else errors["week_starts_on"].push_back("Choose a day from 0 (Monday) to 6 (Sunday).");
    }
    if (body.contains("show_weekend")) changes.show_weekend = read_bool(body, "show_weekend", errors);
    if (body.contains("timezone")) {
        auto text = read_text(body, "timezone", errors);
        if (text) {
            std::string zone = trim(*text);
            // The trimmed name is what gets checked and kept, so it is one that locate_zone in
            // time_rules.cpp can find.
            if (is_zone_name(zone)) changes.timezone = zone;
            else errors["timezone"].push_back("Choose a valid time zone, such as Europe/London.");
        }
    }
    return changes;
}

}  // namespace devservice
