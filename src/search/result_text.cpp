/*
 * Words a task as one line: describe_task picks the state or the due day and joins the group to
 * it, letting a due date through to day_text only after is_date_key, because day_text cuts the key
 * at fixed places without checking it.
 */
#include "result_text.h"

#include <chrono>
#include <charconv>

namespace vantrel::search {

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int number(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// "Fri 8 Jan", with the year when it is not this year's. `key` is a date key of a day that exists.
std::string day_text(std::string_view key, std::string_view today) {
    const std::chrono::year_month_day day{std::chrono::year(number(key.substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(number(key.substr(5, 2)))),
                                          std::chrono::day(static_cast<unsigned>(number(key.substr(8, 2))))};
    const std::chrono::weekday weekday{std::chrono::sys_days(day)};
    // Weekdays count from 0 at Sunday, as the table does, but months from 1, hence the step back
    // below: "2027-01-08" gives "Fri 8 Jan".
    std::string text = kWeekdays[weekday.c_encoding()];
    text += ' ' + std::to_string(static_cast<unsigned>(day.day())) + ' ' + kMonths[static_cast<unsigned>(day.month()) - 1];
    if (today.substr(0, 4) != key.substr(0, 4)) text += ' ' + std::string(key.substr(0, 4));
    return text;
}

}  // namespace

std::string describe_task(const SnapshotTask& task, std::string_view today) {
    std::string when;
    // A finished task loses its due day. An unfinished one without a valid date leaves `when`
    // empty, and its time is not shown either.
    if (task.completed) {
        when = "Completed";
    } else if (is_date_key(task.due_date)) {
        when = "Due " + day_text(task.due_date, today);
        if (!task.due_time.empty()) when += ' ' + task.due_time;
    }
    if (task.group.empty()) return when;
    return when.empty() ? task.group : when + " · " + task.group;
}

}  // namespace vantrel::search
