#pragma once

#include "http_reply.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

// A field of a partial update: absent, or present with a value that may be null.
template <typename T>
using Field = std::optional<std::optional<T>>;

struct TodoChanges {
    std::optional<std::string> title;
    std::optional<std::string> notes;
    Field<std::int64_t> category;
    std::optional<int> priority;
    Field<std::string> due_date;
    Field<std::string> due_time;
    Field<std::int64_t> estimated_minutes;
    std::optional<bool> completed;
    std::optional<bool> auto_complete;
    // Instants in milliseconds, ascending and without duplicates.
    std::optional<std::vector<std::int64_t>> reminder_times;
};

struct CategoryChanges {
    std::optional<std::string> name;
    std::optional<std::string> color;
    Field<std::int64_t> parent;
};

struct ProfileChanges {
    std::optional<int> week_starts_on;
    std::optional<bool> show_weekend;
    std::optional<std::string> timezone;
};

inline constexpr std::size_t max_title_length = 255;
inline constexpr std::size_t max_group_name_length = 60;
inline constexpr std::size_t max_reminders = 20;
inline constexpr std::int64_t max_estimate_minutes = 10080;

// Each check fills `errors` with the faulty fields; the result is meaningful only when errors is empty.
TodoChanges read_todo_changes(const nlohmann::json& body, bool creating, FieldErrors& errors);
CategoryChanges read_category_changes(const nlohmann::json& body, bool creating, FieldErrors& errors);
ProfileChanges read_profile_changes(const nlohmann::json& body, FieldErrors& errors);

bool is_email_address(std::string_view text);
bool is_colour(std::string_view text);
std::string trim(std::string_view text);
std::size_t character_count(std::string_view utf8);
// An id given in JSON as a positive integer or a text of digits.
std::optional<std::int64_t> json_id(const nlohmann::json& value);

}  // namespace devservice
