// The development service's reading of an address's query as its routes do
// it: ids, pages and the next page's address, a task or a group, a range of
// days, a change marker. The input is the query text; `count` and `size`
// choose the list the page is cut from.
#include "fuzz_check.h"

#include "http_reply.h"
#include "query_rules.h"
#include "sync_marker.h"
#include "time_rules.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace {

using httplib::Params;

// Puts one input through the service's query readers twice: whole, as an id, a marker and a date,
// and split into parameters, which feed the page, target and day checks. Each check compares the
// service's answer with a rule worked out here or reads a result back, and a mismatch aborts the
// run. No state passes from one input to the next. param keeps an absent key apart from an empty
// value, and yields one value when a key is repeated.
std::optional<std::string> param(const Params& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// Lenient, because these numbers only shape the list. Leading digits count and the rest is
// ignored, so 12abc gives 12; no digits, or a number too large for the type, gives the fallback.
// Clamping turns size=0 into 1, which keeps the division in check_pages valid.
std::size_t number_or(const Params& params, const char* key, std::size_t low, std::size_t high, std::size_t fallback) {
    auto text = param(params, key);
    std::size_t value = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) return fallback;
    return std::clamp(value, low, high);
}

void check_id(std::string_view text) {
    const auto id = devservice::parse_id(text);
    // The signed 64-bit maximum has 19 digits, so 18 digits cannot overflow.
    const bool digits = !text.empty() && text.size() <= 18 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Also true for empty text, which digits has already ruled out.
    const bool zero = std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
    FUZZ_REQUIRE(id.has_value() == (digits && !zero));
    // Leading zeros are accepted and dropped: 007 is read as 7.
    if (id) FUZZ_REQUIRE(*id > 0 && std::to_string(*id) == text.substr(text.find_first_not_of('0')));
}

// Refusing a text is fine, but a marker that parses must survive being written and read again. Its
// parts are compared, not the text.
void check_marker(std::string_view text) {
    const auto marker = devservice::parse_marker(text);
    if (!marker) return;
    FUZZ_REQUIRE(!marker->instance.empty() && marker->revision >= 0);
    const auto again = devservice::parse_marker(devservice::format_marker(*marker));
    FUZZ_REQUIRE(again && again->instance == marker->instance && again->revision == marker->revision);
}

// The query the address of page `page` must carry: the same parameters, each
// pair once, without `page`, and then `page` unless it is the first.
Params expected_query(const Params& params, std::int64_t page) {
    Params expected;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& pair : params) {
        // insert tells whether the pair is new, so a=1&a=1&a=2 keeps a=1 and a=2.
        if (pair.first != "page" && seen.insert(pair).second) expected.insert(pair);
    }
    if (page > 1) expected.emplace("page", std::to_string(page));
    return expected;
}

void check_pages(const Params& params) {
    const std::size_t count = number_or(params, "count", 0, 1000000, 250);
    const std::size_t size = number_or(params, "size", 1, 1000, 100);
    // Kept as raw text, so that malformed pages reach page_slice.
    const auto page = param(params, "page");
    const auto slice = devservice::page_slice(page, count, size);
    // Rounded up and at least 1: 250 rows by 100 make 349 / 100 = 3 pages, and an empty list still
    // has one.
    const auto pages = static_cast<std::int64_t>(std::max<std::size_t>(1, (count + size - 1) / size));
    if (!slice) {
        const auto named = page ? devservice::parse_id(*page) : std::nullopt;
        // A refusal needs a page that is no valid id, such as 0, or lies past the last one. With
        // no page given, there must be a slice.
        FUZZ_REQUIRE(page && (!named || *named > pages));
        return;
    }
    FUZZ_REQUIRE(slice->pages == pages && slice->page >= 1 && slice->page <= pages);
    FUZZ_REQUIRE(slice->first == static_cast<std::size_t>(slice->page - 1) * size);
    // last is exclusive and the final page may be short: page 3 of 250 rows by 100 runs from 200
    // to min(250, 300) = 250.
    FUZZ_REQUIRE(slice->last == std::min(count, slice->first + size));
    FUZZ_REQUIRE(slice->first < slice->last || count == 0);

    // Page 1 leaves the parameter out and a later page adds it, so both forms are built. The
    // second may lie past the end, as only its text is checked.
    for (const std::int64_t other : {std::int64_t{1}, slice->page + 1}) {
        Params read_back;
        // Read back with the parser used for the input, so escaped characters must return
        // unchanged.
        httplib::detail::parse_query_text(devservice::page_query(params, other), read_back);
        FUZZ_REQUIRE(read_back == expected_query(params, other));
    }
}

void check_target(const Params& params) {
    const auto todo = param(params, "todo");
    const auto category = param(params, "category");
    devservice::FieldErrors errors;
    const auto target = devservice::read_target(todo, category, errors);
    if (!target) {
        FUZZ_REQUIRE(errors.size() == 1);
        return;
    }
    // On two bools != means exactly one is set, so a query with both or neither must have been
    // refused above.
    FUZZ_REQUIRE(errors.empty() && todo.has_value() != category.has_value());
    FUZZ_REQUIRE(target->is_task == todo.has_value());
    FUZZ_REQUIRE(devservice::parse_id(todo ? *todo : *category) == target->id);
}

void check_days(const Params& params) {
    const std::string from = param(params, "from").value_or("");
    const std::string to = param(params, "to").value_or("");
    const auto range = devservice::read_day_range(from, to);
    if (const auto* errors = std::get_if<devservice::FieldErrors>(&range)) {
        FUZZ_REQUIRE(!errors->empty());
        for (const auto& [field, problems] : *errors) FUZZ_REQUIRE((field == "from" || field == "to") && !problems.empty());
        return;
    }
    const auto first = devservice::day_number(from);
    const auto last = devservice::day_number(to);
    // Both days may be the same, and the limit applies to the difference, not to the number of
    // days covered.
    FUZZ_REQUIRE(first && last && *first <= *last && *last - *first <= devservice::max_range_days);
    // The calendar's query runs from the start of the first day to the end of the last, in any zone.
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/St_Johns"}) {
        const std::int64_t start = devservice::local_to_instant_ms(zone, from, 0);
        // Minute 24 * 60 of the last day is its end, so even a one-day range has a start before
        // its end.
        const std::int64_t end = devservice::local_to_instant_ms(zone, to, 24 * 60);
        FUZZ_REQUIRE(start < end);
    }
    // A task due on either day has a deadline.
    for (const auto& day : {from, to}) devservice::deadline_instant_ms("Europe/London", day, std::nullopt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::bytes_of(data, size));
    Params params;
    httplib::detail::parse_query_text(input, params);

    check_id(input);
    check_marker(input);
    // Both must accept the same texts, so that a valid date key can always be counted in days.
    FUZZ_REQUIRE(devservice::is_date_key(input) == devservice::day_number(input).has_value());
    for (const auto& [key, value] : params) {
        check_id(value);
        check_marker(value);
    }
    check_pages(params);
    check_target(params);
    check_days(params);
    return 0;
}
