#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

// Date key YYYY-MM-DD of a day that exists.
bool is_date_key(std::string_view text);
// The day of a date key counted from 1970-01-01, or nothing when it is not one.
std::optional<std::int64_t> day_number(std::string_view text);
// HH:MM or HH:MM:SS within a day.
bool is_time_of_day(std::string_view text);
// ISO 8601 date-time with Z or a +HH:MM offset; seconds and fractions optional.
std::optional<std::int64_t> parse_instant_ms(std::string_view text);
// YYYY-MM-DDTHH:MM:SS.sssZ
std::string format_instant_utc(std::int64_t ms);

// A time-zone name the zone database knows, at most 64 characters.
bool is_zone_name(std::string_view name);
// Local wall time YYYY-MM-DDTHH:MM:SS of an instant in a zone.
std::string local_date_time(const std::string& zone, std::int64_t ms);
// The instant of a local wall time (date key and minutes after midnight) in a zone.
std::int64_t local_to_instant_ms(const std::string& zone, const std::string& date_key, int minutes);
// YYYY-MM-DDTHH:MM:SS+HH:MM, the instant as the zone's wall time with its offset.
std::string format_instant_in_zone(const std::string& zone, std::int64_t ms);
std::string add_days(const std::string& date_key, int days);

// The instant a dated task is due in a zone: its day at its time, or the start
// of the next day for a task without a time.
std::int64_t deadline_instant_ms(const std::string& zone, const std::string& due_date,
                                 const std::optional<std::string>& due_time);

}  // namespace devservice
