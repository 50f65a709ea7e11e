#pragma once

#include "http_reply.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace devservice {

// What the routes read from an address's query: which page of a list, which
// task or group, which days. Each gives a value or the refusal to answer with.

// One page of a list: its number, how many pages there are, and the rows
// [first, last) it shows.
struct PageSlice {
    std::int64_t page = 1;
    std::int64_t pages = 1;
    std::size_t first = 0;
    std::size_t last = 0;
};

// The page named by `page` (the first when absent) of `count` rows, `size` to
// a page; nothing for a page that is no number or lies beyond the last.
std::optional<PageSlice> page_slice(const std::optional<std::string>& page, std::size_t count, std::size_t size);

// The query of the address of another page: every parameter but `page`, in
// order, then `page` unless it is the first.
std::string page_query(const httplib::Params& params, std::int64_t page);

// A task or a group, named by its id.
struct Target {
    bool is_task = true;
    std::int64_t id = 0;
};

// Exactly one of `todo` and `category`, from the query or from a JSON body.
std::optional<Target> read_target(const std::optional<std::string>& todo, const std::optional<std::string>& category,
                                  FieldErrors& errors);

// Whole days, from the first through the last, as date keys.
struct DayRange {
    std::string from;
    std::string to;
};

inline constexpr std::int64_t max_range_days = 400;

std::variant<DayRange, FieldErrors> read_day_range(std::string_view from, std::string_view to);

}  // namespace devservice
