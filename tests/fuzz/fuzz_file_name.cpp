// The names given to saved files and the IDs that go into list-service paths.
#include "fuzz_check.h"

#include "transfer_rules.h"

#include <corvane/outside_json.h>
#include <corvane/text.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> points;
    while (!text.empty()) points.push_back(corvane::take_code_point(text));
    return points;
}

bool is_refused(char32_t c) {
    return c == '/' || c == '\\' || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' ||
           corvane::is_control(c);
}

bool is_edge(char32_t c) { return c == '.' || corvane::is_white_space(c); }

// Within the length limit, nothing refused, and nothing to trim at either end.
bool is_clean(const std::vector<char32_t>& points) {
    return !points.empty() && points.size() <= 100 && std::none_of(points.begin(), points.end(), is_refused) &&
           !is_edge(points.front()) && !is_edge(points.back());
}

void check_file_name(std::string_view name) {
    const std::string cleaned = vantrel::safe_file_name(name);
    FUZZ_REQUIRE(fuzz::is_utf8(cleaned));
    const std::vector<char32_t> points = code_points(cleaned);
    FUZZ_REQUIRE(!points.empty() && points.size() <= 100);
    FUZZ_REQUIRE(std::none_of(points.begin(), points.end(), is_refused));
    FUZZ_REQUIRE(cleaned != "." && cleaned != "..");
    FUZZ_REQUIRE(!corvane::is_white_space(points.front()));
    // Only cutting to the limit may leave white space at the end.
    if (points.size() < 100) FUZZ_REQUIRE(!corvane::is_white_space(points.back()));
    if (is_clean(points)) FUZZ_REQUIRE(vantrel::safe_file_name(cleaned) == cleaned);
    if (fuzz::is_utf8(name) && is_clean(code_points(name))) FUZZ_REQUIRE(cleaned == name);
}

bool is_id_text(std::string_view text) {
    return !text.empty() && text.size() <= 20 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           text.find_first_not_of('0') != std::string_view::npos;
}

void check_id(std::string_view input) {
    if (fuzz::is_utf8(input)) {
        const auto id = vantrel::validate_id(vantrel::Json(std::string(input)));
        FUZZ_REQUIRE(id.ok() == is_id_text(input));
        if (id) FUZZ_REQUIRE(*id == input);
    }
    const vantrel::Json value = corvane::parse_outside_json(input);
    if (value.is_discarded()) return;
    const auto id = vantrel::validate_id(value);
    if (!id) return;
    FUZZ_REQUIRE(is_id_text(*id));
    if (value.is_string()) FUZZ_REQUIRE(*id == value.get<std::string>());
    // A number must be a whole one, written as the service would write it.
    if (value.is_number()) FUZZ_REQUIRE(!value.is_number_float() && *id == value.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);
    check_file_name(input);
    check_id(input);
    return 0;
}
