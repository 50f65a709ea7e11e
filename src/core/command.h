#pragma once

#include "result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class Host;

using Json = nlohmann::json;
// Replies keep their keys in the order the body wrote them.
using ReplyJson = nlohmann::ordered_json;

enum class ArgKind { text, optional_text, json_value, optional_json_value, number };

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// Where a command body runs. `task` and `blocking` are both background tasks
// to the page; `blocking` bodies wait on the network, a dialog or the sign-in
// listener, so they go to the pool that may grow instead of the small one.
enum class Runs { ui, task, blocking };

// The decoded argument record. Decoding has already checked every key the
// command declares, so the accessors only read what is known to be there.
class Args {
public:
    const std::string& text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    const Json& value(std::string_view key) const;
    std::optional<Json> optional_value(std::string_view key) const;
    double number(std::string_view key) const;

    void set(std::string_view key, Json value);

private:
    const Json* find(std::string_view key) const;
    std::map<std::string, Json, std::less<>> values_;
};

using CommandResult = Result<ReplyJson>;
using CommandBody = std::function<CommandResult(const Args&, Host&)>;

struct Command {
    std::string_view name;
    std::vector<ArgSpec> args;
    Runs runs;
    CommandBody body;
};

using CommandTable = std::vector<Command>;

// Decodes the argument record in the declared order; the first key that fails decides the error.
Result<Args> decode_args(const Command& command, const Json& record);

const Command* find_command(const CommandTable& table, std::string_view name);

std::string unknown_command_text(std::string_view name);

}  // namespace vantrel
