// The window's argument record, read as a call's arguments and decoded for
// every command of the app. Each declared key is judged here on its own, and
// the decoder must agree: the first key that fails names the error, and a
// success hands back every value. A record too deep to read is refused whole.
#include "fuzz_check.h"

#include "command_table.h"

#include <corvane/outside_json.h>

#include <set>
#include <string>

namespace {

using vantrel::ArgKind;
using vantrel::Json;

const vantrel::CommandTable& table() {
    static vantrel::AppState state{vantrel::BuildFacts{}};
    static const vantrel::CommandTable commands = vantrel::make_command_table(state);
    return commands;
}

const Json* field(const Json& record, std::string_view key) {
    if (!record.is_object()) return nullptr;
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &*found;
}

// Whether the key's value, or its absence, is acceptable for its kind.
bool acceptable(ArgKind kind, const Json* value) {
    // What nested too deep to read.
    if (value && value->is_discarded()) return false;
    switch (kind) {
    case ArgKind::text:
        return value && value->is_string();
    case ArgKind::optional_text:
        return !value || value->is_null() || value->is_string();
    case ArgKind::json_value:
        return value != nullptr;
    case ArgKind::optional_json_value:
        return true;
    case ArgKind::number:
        return value && value->is_number();
    }
    return false;
}

void check_decoded(const vantrel::Command& command, const vantrel::Args& args, const Json& record) {
    for (const vantrel::ArgSpec& spec : command.args) {
        const Json* value = field(record, spec.key);
        const bool given = value && !value->is_null();
        switch (spec.kind) {
        case ArgKind::text:
            FUZZ_REQUIRE(args.text(spec.key) == value->get<std::string>());
            break;
        case ArgKind::optional_text:
            FUZZ_REQUIRE(args.optional_text(spec.key) == (given ? std::optional(value->get<std::string>()) : std::nullopt));
            break;
        case ArgKind::json_value:
            FUZZ_REQUIRE(args.value(spec.key) == *value);
            break;
        case ArgKind::optional_json_value:
            FUZZ_REQUIRE(args.optional_value(spec.key) == (given ? std::optional(*value) : std::nullopt));
            break;
        case ArgKind::number:
            FUZZ_REQUIRE(args.number(spec.key) == value->get<double>());
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::set<ArgKind> kinds;
    for (const vantrel::Command& command : table()) {
        for (const vantrel::ArgSpec& spec : command.args) kinds.insert(spec.kind);
    }
    // Otherwise a kind would go unfuzzed.
    FUZZ_REQUIRE(kinds.size() == 5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string call = "{\"args\":" + std::string(fuzz::bytes_of(data, size)) + "}";
    Json read = corvane::parse_outside_call(call, "args");
    if (!read.is_object() || !read.contains("args")) return 0;
    const Json record = std::move(read["args"]);

    for (const vantrel::Command& command : table()) {
        if (record.is_discarded()) {
            const auto refused = vantrel::decode_args(command, record);
            FUZZ_REQUIRE(!refused.ok() && refused.error().starts_with("invalid args for command `" + std::string(command.name) + "`: "));
            continue;
        }
        const vantrel::ArgSpec* first_failing = nullptr;
        for (const vantrel::ArgSpec& spec : command.args) {
            if (!acceptable(spec.kind, field(record, spec.key))) {
                first_failing = &spec;
                break;
            }
        }
        const auto decoded = vantrel::decode_args(command, record);
        FUZZ_REQUIRE(decoded.ok() == (first_failing == nullptr));
        if (decoded) {
            check_decoded(command, *decoded, record);
            continue;
        }
        std::string prefix = "invalid args `";
        prefix.append(first_failing->key).append("` for command `").append(command.name).append("`: ");
        const std::string& error = decoded.error();
        FUZZ_REQUIRE(error.starts_with(prefix));
        // The page shows the text: it is UTF-8, and a long value is cut short in it.
        FUZZ_REQUIRE(fuzz::is_utf8(error));
        FUZZ_REQUIRE(error.size() <= prefix.size() + 200);
    }
    return 0;
}
