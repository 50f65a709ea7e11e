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

// Commands of one lane run one at a time, in the order their calls arrived,
// like calls on the window's thread did: a write the page sends before a read
// of the same setting is done before the read, even off that thread.
enum class Lane { none, settings, snapshot };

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

// What a command answers: a value, or JSON the body has already written as
// compact text (a list-service page is never built into a tree only to be
// written out again).
class Reply {
public:
    explicit Reply(ReplyJson value) : value_(std::move(value)) {}
    static Reply written(std::string text);

    // `lead` followed by the reply as compact JSON, written as nlohmann/json
    // writes it with broken UTF-8 replaced. Written text is moved, not copied.
    std::string text_after(std::string_view lead) &&;

    // The value; written text is read on first use, so the first call must
    // not race another.
    const ReplyJson& json() const;

private:
    Reply() = default;
    mutable std::optional<ReplyJson> value_;
    std::optional<std::string> text_;
};

// A command's reply or the failure's text. Code that reads a reply sees a
// value; the envelope writers take the reply as it is.
class CommandResult {
public:
    CommandResult(ReplyJson value) : state_(Reply(std::move(value))) {}
    CommandResult(Reply reply) : state_(std::move(reply)) {}
    CommandResult(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.ok(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return state_.error(); }
    const Reply& reply() const { return state_.value(); }
    Reply take_reply() && { return std::move(state_).value(); }

    const ReplyJson& value() const { return reply().json(); }
    const ReplyJson& operator*() const { return value(); }
    const ReplyJson* operator->() const { return &value(); }

private:
    Result<Reply> state_;
};

// The envelope a reply travels in: `lead` (the opening brace and any members
// of the caller's own), "ok":<value> or "error":"<text>", the closing brace.
std::string envelope_text(std::string_view lead, CommandResult result);

using CommandBody = std::function<CommandResult(const Args&, Host&)>;

struct Command {
    std::string_view name;
    std::vector<ArgSpec> args;
    Runs runs;
    CommandBody body;
    Lane lane = Lane::none;
};

using CommandTable = std::vector<Command>;

// Decodes the argument record in the declared order; the first key that fails
// decides the error. The values are moved out of the record, not copied. A
// discarded value (the reader's mark for one that nests too deep) is refused,
// for the record as a whole or for a declared key; other keys are ignored.
Result<Args> decode_args(const Command& command, Json record);

const Command* find_command(const CommandTable& table, std::string_view name);

std::string unknown_command_text(std::string_view name);

}  // namespace vantrel
