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

// Where a command body runs. Everything but `ui` is a background task to the
// page; each kind has a pool of its own, so that requests stuck on one peer,
// or a person who leaves a dialog open, never hold up the other kinds.
enum class Runs {
    ui,            // on the main thread, answered before the call returns
    quick,         // short local work off the main thread
    list_service,  // a request to the list service
    account_site,  // a call to the account site
    waiting,       // waits for a person or the desktop: the sign-in, a file dialog, a notification
};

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
