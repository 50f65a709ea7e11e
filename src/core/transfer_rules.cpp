/*
 * Checks IDs and file names from outside before they become part of a path. validate_id accepts or
 * refuses and alters nothing, while safe_file_name repairs what it gets and falls back to a fixed
 * name. Names are handled as code points, so trimming and cutting cannot split a UTF-8 sequence.
 */
#include "transfer_rules.h"

#include "list_reply.h"

#include <corvane/text.h>

#include <algorithm>
#include <vector>

namespace vantrel {

namespace {

constexpr std::size_t kIdDigits = 20;
constexpr std::size_t kNameLimit = 100;
constexpr const char* kEmptyName = "vantrel-file";

std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> points;
    while (!utf8.empty()) points.push_back(corvane::take_code_point(utf8));
    return points;
}

bool is_refused(char32_t point) {
    return point == '<' || point == '>' || point == ':' || point == '"' || point == '|' || point == '?' || point == '*';
}

template <typename Predicate>
void trim(std::vector<char32_t>& points, Predicate drop) {
    const auto first = std::find_if_not(points.begin(), points.end(), drop);
    points.erase(points.begin(), first);
    while (!points.empty() && drop(points.back())) points.pop_back();
}

}  // namespace

Result<std::string> validate_id(const Json& value) {
    const auto refused = [] { return fail("A valid task or attachment ID is required"); };
    std::string text;
    if (value.is_number()) {
        // The dumped text keeps a sign, point or exponent, so -5 and 1.5 fail the digit check
        // below, while 42 passes as "42".
        text = value.dump();
    } else if (value.is_string()) {
        text = value.get<std::string>();
    } else {
        return refused();
    }
    if (text.empty() || text.size() > kIdDigits) return refused();
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return refused();
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; })) return refused();
    return text;
}

std::string safe_file_name(std::string_view name) {
    // `last` is a view into this copy, so the copy must outlive it.
    const std::string text = utf8_lossy(name);
    std::string_view last(text);
    // Both kinds of slash count: `a/b\c.txt` becomes `c.txt`, and a name that ends in a slash
    // becomes empty and gets the fallback.
    if (const auto slash = last.find_last_of("/\\"); slash != std::string_view::npos) last.remove_prefix(slash + 1);

    std::vector<char32_t> points = code_points(last);
    std::erase_if(points, [](char32_t point) { return corvane::is_control(point) || is_refused(point); });
    // White space can hide dots and dots can hide white space: " .. a.txt. " becomes ".. a.txt.",
    // then " a.txt", then "a.txt".
    trim(points, corvane::is_white_space);
    trim(points, [](char32_t point) { return point == '.'; });
    trim(points, corvane::is_white_space);
    // Layers of dots and spaces such as ". . ." would otherwise leave a bare "." behind.
    if (std::all_of(points.begin(), points.end(), [](char32_t point) { return point == '.' || corvane::is_white_space(point); })) return kEmptyName;
    // The limit counts code points, so the result can take up to 400 bytes.
    if (points.size() > kNameLimit) points.resize(kNameLimit);

    std::string cleaned;
    for (const char32_t point : points) corvane::append_utf8(cleaned, point);
    return cleaned;
}

}  // namespace vantrel
