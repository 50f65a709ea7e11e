/*
 * Turns the JSON text of a snapshot entry into a flat list of tasks, and judges by its timestamp
 * whether it may still be shown. Reading goes in two stages: the format, the account, the
 * timestamp and the shape of the four lists are checked first, and a failure there rejects the
 * whole entry. After that a bad field only empties itself, and a task without a usable id is
 * skipped. Age is not judged while reading, so the caller passes the returned time to
 * fresh_enough.
 */
#include "snapshot_entry.h"

#include <corvane/outside_json.h>

#include <glib.h>

#include <chrono>
#include <unordered_map>

namespace vantrel::search {

namespace {

using Json = nlohmann::json;

// The LL suffix carries the product in 64 bits: 2,592,000,000 ms is more than a 32-bit int holds.
constexpr std::int64_t kAgeLimitMs = 30LL * 24 * 60 * 60 * 1000;
constexpr std::int64_t kSkewLimitMs = 60 * 1000;

// An id as the window compares ids: a text as it is, a whole number in digits.
std::optional<std::string> id_text(const Json& id) {
    if (id.is_string()) return id.get<std::string>();
    // The number 42 becomes the text 42, so an id written as a number equals the same id written
    // as a string.
    if (id.is_number_integer()) return id.dump();
    return std::nullopt;
}

std::optional<std::string> id_of(const Json& record) {
    const auto id = record.find("id");
    return id == record.end() ? std::nullopt : id_text(*id);
}

// Looser than id_of: an id such as 1.5 or true passes here, so it does not reject the list, but
// id_of gives nothing for it and that record is skipped later.
bool is_record_with_id(const Json& item) {
    if (!item.is_object()) return false;
    const auto id = item.find("id");
    return id != item.end() && !id->is_null();
}

bool is_list_of_records(const Json& data, const char* name) {
    const auto list = data.find(name);
    if (list == data.end() || !list->is_array()) return false;
    for (const Json& item : *list) {
        if (!is_record_with_id(item)) return false;
    }
    return true;
}

std::string text_at(const Json& record, const char* key) {
    const auto value = record.find(key);
    return value != record.end() && value->is_string() ? value->get<std::string>() : std::string();
}

bool digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// Callers check the text with digits first and pass at most four characters, so the sum cannot
// overflow and needs no error result.
int number(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// HH:MM of a time of day HH:MM or HH:MM:SS; empty for anything else.
std::string time_of_day(std::string_view text) {
    // The length is settled before any index or substr below, which keeps them all in range.
    if (text.size() != 5 && text.size() != 8) return {};
    if (text[2] != ':' || !digits(text.substr(0, 2)) || !digits(text.substr(3, 2))) return {};
    if (number(text.substr(0, 2)) > 23 || number(text.substr(3, 2)) > 59) return {};
    if (text.size() == 8 && (text[5] != ':' || !digits(text.substr(6, 2)) || number(text.substr(6, 2)) > 59)) return {};
    return std::string(text.substr(0, 5));
}

std::optional<std::int64_t> instant_ms(const std::string& text) {
    // A time without an offset is local, as the window's clock reads it.
    GTimeZone* local = g_time_zone_new_local();
    GDateTime* instant = g_date_time_new_from_iso8601(text.c_str(), local);
    g_time_zone_unref(local);
    if (!instant) return std::nullopt;
    // Whole seconds and the fraction are joined in milliseconds: 12.345678 s gives 12000 + 345.
    const std::int64_t ms = g_date_time_to_unix(instant) * 1000 + g_date_time_get_microsecond(instant) / 1000;
    g_date_time_unref(instant);
    return ms;
}

}  // namespace

bool is_date_key(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    if (!digits(text.substr(0, 4)) || !digits(text.substr(5, 2)) || !digits(text.substr(8, 2))) return false;
    const std::chrono::year_month_day day{std::chrono::year(number(text.substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(number(text.substr(5, 2)))),
                                          std::chrono::day(static_cast<unsigned>(number(text.substr(8, 2))))};
    // The calendar decides, not just the digits: 2024-02-29 passes, 2023-02-29 and 2024-13-01 do
    // not.
    return day.ok();
}

bool fresh_enough(std::int64_t checked_at_ms, std::int64_t now_ms) {
    // A negative age means the data is dated ahead of now; -60000 is still accepted and -60001 is
    // not.
    const std::int64_t age = now_ms - checked_at_ms;
    return age >= -kSkewLimitMs && age <= kAgeLimitMs;
}

std::optional<SnapshotTasks> read_snapshot_entry(std::string_view entry) {
    const Json parsed = corvane::parse_outside_json(entry);
    if (!parsed.is_object()) return std::nullopt;
    const auto format = parsed.find("format");
    // Compared as a double, so 1 and 1.0 both pass, while the text "1" fails the number check.
    if (format == parsed.end() || !format->is_number() || format->get<double>() != 1) return std::nullopt;
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_object()) return std::nullopt;
    const auto user = data->find("user");
    if (user == data->end() || !user->is_object()) return std::nullopt;
    // A missing accountId becomes a null value, for which id_text gives nothing, so the entry is
    // rejected below. A user without an id is rejected there too, since an empty optional never
    // equals a filled one.
    const std::optional<std::string> account = id_text(parsed.value("accountId", Json()));
    const std::optional<std::string> user_id = id_of(*user);
    if (!account || account->empty() || account != user_id) return std::nullopt;
    const std::optional<std::int64_t> checked_at = instant_ms(text_at(parsed, "checkedAt"));
    if (!checked_at) return std::nullopt;
    for (const char* list : {"todos", "categories", "events", "invitations"}) {
        if (!is_list_of_records(*data, list)) return std::nullopt;
    }

    std::unordered_map<std::string, std::string> group_names;
    // The list check above has already found this key and an array under it, so at() cannot throw.
    // When two categories share an id, try_emplace keeps the first name.
    for (const Json& category : data->at("categories")) {
        if (const auto id = id_of(category)) group_names.try_emplace(*id, text_at(category, "name"));
    }
    SnapshotTasks found{*checked_at, {}};
    found.tasks.reserve(data->at("todos").size());
    for (const Json& todo : data->at("todos")) {
        std::optional<std::string> id = id_of(todo);
        if (!id) continue;
        SnapshotTask task;
        task.id = std::move(*id);
        task.title = text_at(todo, "title");
        const auto category = todo.find("category");
        const std::optional<std::string> group = category == todo.end() ? std::nullopt : id_text(*category);
        // No group id and an unknown group id both end up at end(), so one test below covers them.
        // The task's own category_name is used only then; a category that was found wins even if
        // its name is empty.
        const auto loaded = group ? group_names.find(*group) : group_names.end();
        task.group = loaded != group_names.end() ? loaded->second : text_at(todo, "category_name");
        task.due_date = text_at(todo, "due_date");
        if (!is_date_key(task.due_date)) task.due_date.clear();
        // A time means nothing without a day, so it is dropped along with an invalid date.
        task.due_time = task.due_date.empty() ? std::string() : time_of_day(text_at(todo, "due_time"));
        // Missing, null, false, 0 and the empty string leave the task open; the text "false" and
        // even an empty array or object count as completed.
        const auto completed = todo.find("completed");
        // The window turns any value into a truth value, as JavaScript does.
        task.completed = completed != todo.end() &&
                         (completed->is_boolean() ? completed->get<bool>()
                          : completed->is_number()  ? completed->get<double>() != 0
                          : completed->is_string()  ? !completed->get_ref<const std::string&>().empty()
                                                    : completed->is_structured());
        found.tasks.push_back(std::move(task));
    }
    return found;
}

}  // namespace vantrel::search
