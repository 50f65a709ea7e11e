/*
 * Turns raw query text into checked values for lists, targets and day ranges, and builds the query
 * text of links to other pages. The readers keep no state and answer bad input with an empty
 * optional or with messages keyed by field name. read_target adds to the caller's FieldErrors,
 * while read_day_range returns its own map in place of the range.
 */
#include "query_rules.h"

#include "time_rules.h"

namespace devservice {

std::optional<PageSlice> page_slice(const std::optional<std::string>& page, std::size_t count, std::size_t size) {
    PageSlice slice;
    if (page) {
        auto given = parse_id(*page);
        if (!given) return std::nullopt;
        slice.page = *given;
    }
    const auto rows = static_cast<std::int64_t>(count);
    const auto per_page = static_cast<std::int64_t>(size);
    // Rounds up: 41 rows at 20 a page give (41 + 19) / 20 = 3 pages. An empty list still has one
    // page, so asking for page 1 of it succeeds.
    slice.pages = rows == 0 ? 1 : (rows + per_page - 1) / per_page;
    if (slice.page > slice.pages) return std::nullopt;
    slice.first = static_cast<std::size_t>((slice.page - 1) * per_page);
    // The last page may be short: page 3 of 41 rows starts at 40 and ends at 41, not 60.
    slice.last = std::min(count, slice.first + size);
    return slice;
}

std::string page_query(const httplib::Params& params, std::int64_t page) {
    std::string query;
    for (const auto& [key, value] : params) {
        if (key == "page") continue;
        query += percent_encode(key) + "=" + percent_encode(value) + "&";
    }
    // The "&" left by the loop joins the page number, or is dropped when none follows.
    if (page > 1) query += "page=" + std::to_string(page);
    else if (!query.empty()) query.pop_back();
    return query;
}

std::optional<Target> read_target(const std::optional<std::string>& todo, const std::optional<std::string>& category,
                                  FieldErrors& errors) {
    // Equal presence means both were given or neither was.
    if (todo.has_value() == category.has_value()) {
        errors["todo"].push_back("Name either a task or a group.");
        return std::nullopt;
    }
    auto id = parse_id(todo ? *todo : *category);
    if (!id) {
        errors[todo ? "todo" : "category"].push_back("Enter a valid id.");
        return std::nullopt;
    }
    return Target{todo.has_value(), *id};
}

std::variant<DayRange, FieldErrors> read_day_range(std::string_view from, std::string_view to) {
    FieldErrors errors;
    auto first = day_number(from);
    auto last = day_number(to);
    if (!first) errors["from"].push_back("Enter a date as YYYY-MM-DD.");
    if (!last) errors["to"].push_back("Enter a date as YYYY-MM-DD.");
    if (first && last) {
        if (*last < *first) errors["to"].push_back("The range must end on or after its first day.");
        else if (*last - *first > max_range_days) errors["to"].push_back("Ask for at most " + std::to_string(max_range_days) + " days at once.");
    }
    if (!errors.empty()) return errors;
    return DayRange{std::string(from), std::string(to)};
}

}  // namespace devservice
