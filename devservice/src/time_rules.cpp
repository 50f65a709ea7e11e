/*
 * Turns date, time and offset texts of fixed layout into day counts and milliseconds since
 * 1970-01-01 UTC, and instants back into text in UTC or a named zone. The small parsers at the top
 * decide what is well formed, and the yes/no checks and the conversions both go through them, so
 * the two cannot disagree. Parsers answer nothing on bad input, while conversions that take a zone
 * or a date key throw, so such input has to be checked before it reaches them.
 */
#include "time_rules.h"

#include <date/date.h>
#include <date/tz.h>

#include <cstdio>

namespace devservice {
namespace {

using namespace std::chrono;

// Takes exactly count decimal digits, so signs and spaces fail. After a failure out may hold a
// partial value.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    if (from + count > text.size()) return false;
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<date::year_month_day> parse_day(std::string_view text) {
    int y = 0, m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, m) || !digits(text, 8, 2, d)) return std::nullopt;
    date::year_month_day day{date::year{y}, date::month{static_cast<unsigned>(m)},
                             date::day{static_cast<unsigned>(d)}};
    // The digits alone admit 2026-02-30; ok() knows month lengths and leap years, so 2024-02-29
    // passes.
    if (!day.ok()) return std::nullopt;
    return day;
}

std::string format_day(date::year_month_day day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer;
}

// Parses HH:MM or HH:MM:SS at the start of text; gives seconds after midnight and the length read.
std::optional<std::pair<int, std::size_t>> parse_clock(std::string_view text) {
    int h = 0, m = 0, s = 0;
    if (text.size() < 5 || text[2] != ':' || !digits(text, 0, 2, h) || !digits(text, 3, 2, m)) return std::nullopt;
    std::size_t used = 5;
    // Without a full :SS the read ends after HH:MM and the caller judges the rest: 09:30:5 gives
    // length 5, which is_time_of_day refuses.
    if (text.size() >= 8 && text[5] == ':') {
        if (!digits(text, 6, 2, s)) return std::nullopt;
        used = 8;
    }
    // 24:00 and a leap second's 60 are refused, so the result stays within 0 to 86399.
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    return std::pair{h * 3600 + m * 60 + s, used};
}

}  // namespace

bool is_date_key(std::string_view text) { return parse_day(text).has_value(); }

std::optional<std::int64_t> day_number(std::string_view text) {
    auto day = parse_day(text);
    if (!day) return std::nullopt;
    return date::sys_days(*day).time_since_epoch().count();
}

bool is_time_of_day(std::string_view text) {
    auto clock = parse_clock(text);
    return clock && clock->second == text.size();
}

std::optional<std::int64_t> parse_instant_ms(std::string_view text) {
    // Seventeen is the shortest form: ten for the date, T, five for HH:MM and Z.
    if (text.size() < 17 || (text[10] != 'T' && text[10] != 't')) return std::nullopt;
    auto day = parse_day(text.substr(0, 10));
    if (!day) return std::nullopt;
    auto clock = parse_clock(text.substr(11));
    if (!clock) return std::nullopt;
    std::size_t pos = 11 + clock->second;
    std::int64_t millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        // A fraction needs seconds before it, so 09:30.5Z is refused.
        if (clock->second != 8) return std::nullopt;
        std::size_t start = ++pos;
        int scale = 100;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the third are dropped, not rounded: .2509 gives 250.
            if (pos - start < 3) millis += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start || pos - start > 9) return std::nullopt;
    }
    std::int64_t offset_seconds = 0;
    std::string_view zone = text.substr(pos);
    if (zone == "Z" || zone == "z") {
        offset_seconds = 0;
    } else {
        int oh = 0, om = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digits(zone, 1, 2, oh) ||
            !digits(zone, 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset_seconds = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    }
    auto days_since_epoch = date::sys_days(*day).time_since_epoch().count();
    // 1970-01-02T01:00:00.25+01:00 gives (86400 + 3600 - 3600) * 1000 + 250 = 86400250. The day
    // count is widened first because seconds since 1970 can exceed 32 bits.
    return (static_cast<std::int64_t>(days_since_epoch) * 86400 + clock->first - offset_seconds) * 1000 + millis;
}

std::string format_instant_utc(std::int64_t ms) {
    date::sys_time<milliseconds> instant{milliseconds{ms}};
    return date::format("%FT%TZ", instant);
}

bool is_zone_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    try {
        date::locate_zone(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string local_date_time(const std::string& zone, std::int64_t ms) {
    // Whole seconds keep a fraction out of %T. Floor also rounds down before 1970: -1 ms belongs
    // to 23:59:59, not to midnight.
    auto instant = date::floor<seconds>(date::sys_time<milliseconds>{milliseconds{ms}});
    auto zoned = date::make_zoned(date::locate_zone(zone), instant);
    return date::format("%FT%T", zoned.get_local_time());
}

std::int64_t local_to_instant_ms(const std::string& zone, const std::string& date_key, int minutes) {
    auto day = parse_day(date_key);
    if (!day) throw std::invalid_argument("not a date key: " + date_key);
    // Minutes are added on the wall clock, so 1440 means the next local midnight even on a day of
    // 23 hours.
    auto local = date::local_days(*day) + std::chrono::minutes{minutes};
    auto info = date::locate_zone(zone)->get_info(local);
    // A wall time skipped by a clock change is read with the offset before it;
    // a repeated one gives its first occurrence.
    seconds offset = info.first.offset;
    // If clocks jump from 02:00 at +01:00 to 03:00 at +02:00, the skipped 02:30 becomes 01:30 UTC,
    // shown locally as 03:30.
    auto instant = local.time_since_epoch() - offset;
    return duration_cast<milliseconds>(instant).count();
}

std::string format_instant_in_zone(const std::string& zone, std::int64_t ms) {
    auto instant = date::floor<seconds>(date::sys_time<milliseconds>{milliseconds{ms}});
    auto zoned = date::make_zoned(date::locate_zone(zone), instant);
    return date::format("%FT%T%Ez", zoned);
}

std::string add_days(const std::string& date_key, int days) {
    auto day = parse_day(date_key);
    if (!day) throw std::invalid_argument("not a date key: " + date_key);
    // Going through the day count carries over months and years: 2024-02-28 plus 2 is 2024-03-01.
    // Negative days go back.
    return format_day(date::year_month_day{date::sys_days(*day) + date::days{days}});
}

std::int64_t deadline_instant_ms(const std::string& zone, const std::string& due_date,
                                 const std::optional<std::string>& due_time) {
    // The end of the day, not the next day's date: 9999-12-31 has no next date key.
    if (!due_time || due_time->empty()) return local_to_instant_ms(zone, due_date, 24 * 60);
    auto clock = parse_clock(*due_time);
    if (!clock) throw std::invalid_argument("not a time of day: " + *due_time);
    // The zone lookup takes whole minutes, so seconds are added afterwards: 09:30:15 is 34215 s,
    // split into 570 minutes and 15 s.
    return local_to_instant_ms(zone, due_date, clock->first / 60) + (clock->first % 60) * 1000;
}

}  // namespace devservice
