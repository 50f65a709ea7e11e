// The fast JSON path against nlohmann/json on the same bytes, both refusing a
// NUL byte and reading a lone surrogate's escape as U+FFFD: the sorted writer
// gives what nlohmann/json reads, sorts and writes; the outside-JSON reader
// gives the same values of the same kinds; the string writer gives what
// nlohmann/json writes. A refusal on one side must be a refusal on the other.
#include "fuzz_check.h"

#include "json_reference.h"
#include "json_text.h"

#include <corvane/outside_json.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ordered = nlohmann::ordered_json;
using Json = nlohmann::json;

// Stands for a refused text on both sides, so a refusal and a value compare as plain strings. No
// dumped value can equal it, since JSON text never starts with a parenthesis.
const std::string kNotJson = "(not JSON)";

using json_reference::kinds;
using json_reference::sorted_copy;

template <class Value>
std::string dumped(const Value& value) {
    return value.is_discarded() ? kNotJson : json_reference::dumped(value);
}

// FUZZ_REQUIRE prints only the text of its condition, so the two strings go to stderr before it
// aborts, each cut to 2000 bytes.
void require_same(const char* what, const std::string& expected, const std::string& got) {
    if (expected != got) {
        std::fprintf(stderr, "%s\n  expected %.*s\n  got      %.*s\n", what, static_cast<int>(std::min<std::size_t>(expected.size(), 2000)),
                     expected.data(), static_cast<int>(std::min<std::size_t>(got.size(), 2000)), got.data());
    }
    FUZZ_REQUIRE(expected == got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);
    const std::string padded = json_reference::with_spare_capacity(input, vantrel::kReadPadding);
    const std::string exact = [&] {
        std::string buffer(input);
        buffer.shrink_to_fit();
        return buffer;
    }();
    FUZZ_REQUIRE(padded.capacity() - padded.size() >= vantrel::kReadPadding);
    FUZZ_REQUIRE(exact.capacity() - exact.size() < vantrel::kReadPadding);

    const std::string before = "[0,";
    const Ordered ordered = json_reference::read_as_outside_json<Ordered>(exact);
    const std::string sorted = ordered.is_discarded() ? kNotJson : dumped(sorted_copy(ordered));
    for (const std::string* buffer : {&padded, &exact}) {
        std::string out = before;
        if (vantrel::append_sorted_json(out, *buffer)) {
            require_same("append_sorted_json", before + sorted, out);
        } else {
            require_same("append_sorted_json refused", sorted, kNotJson);
            require_same("append_sorted_json left behind a refusal", before, out);
        }
    }

    const Json general = json_reference::read_as_outside_json(exact);
    for (const auto& [buffer, spare] : {std::pair{&padded, vantrel::kReadPadding}, std::pair{&exact, std::size_t{0}}}) {
        const Json fast = corvane::parse_outside_json(*buffer, spare);
        require_same("parse_outside_json", dumped(general), dumped(fast));
        if (!general.is_discarded()) require_same("parse_outside_json, kinds", kinds(general), kinds(fast));
    }

    if (!ordered.is_discarded()) {
        std::string out = before;
        vantrel::append_json(out, ordered);
        require_same("append_json", before + dumped(ordered), out);
    }
    std::string out = before;
    vantrel::append_json_string(out, input);
    require_same("append_json_string", before + dumped(Ordered(exact)), out);
    return 0;
}
