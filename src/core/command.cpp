#include "command.h"

#include "json_text.h"

#include <corvane/outside_json.h>

#include <stdexcept>

namespace vantrel {

namespace {

constexpr std::size_t kShownTextLimit = 100;

std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string: {
        // A strict dump throws on broken UTF-8, so bad bytes are replaced here. The limit counts
        // bytes of the quoted, escaped form, and a shortened text loses its closing quote.
        std::string shown = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (shown.size() > kShownTextLimit) {
            // Cut between characters: half of one would reach the page as U+FFFD.
            std::size_t cut = kShownTextLimit;
            while ((static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
            shown = shown.substr(0, cut) + "…";
        }
        return "string " + shown;
    }
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "unsupported value";
    }
}

std::string rejection(std::string_view command, std::string_view key, const std::string& reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

// The key appears twice in the result: "invalid args `id` for command `save`: command save missing
// required key id".
std::string missing(std::string_view command, std::string_view key) {
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return rejection(command, key, reason);
}

// A value the reader left unread because it nests deeper than a call may.
std::string too_deep() {
    return "nests deeper than the " + std::to_string(corvane::kJsonNestingLimit) + " levels a call may have";
}

std::string wrong_type(std::string_view command, std::string_view key, const Json& value, const char* expected) {
    return rejection(command, key, "invalid type: " + describe(value) + ", expected " + expected);
}

}  // namespace

Reply Reply::written(std::string text) {
    Reply reply;
    reply.text_ = std::move(text);
    return reply;
}

std::string Reply::text_after(std::string_view lead) && {
    if (!text_) {
        std::string text(lead);
        append_json(text, *value_);
        return text;
    }
    // Record writers leave room at the end, so this moves the text within its own buffer.
    std::string text = std::move(*text_);
    text.insert(0, lead);
    return text;
}

const ReplyJson& Reply::json() const {
    // The parsed tree is cached beside the text, which stays and is what text_after still sends.
    // Text that is not valid JSON makes parse throw.
    if (!value_) value_ = ReplyJson::parse(*text_);
    return *value_;
}

std::string envelope_text(std::string_view lead, CommandResult result) {
    std::string text;
    if (result) {
        // A lead of `{"id":7,` and the value true give `{"id":7,"ok":true}`, so the lead must end
        // where a member may start.
        text = std::move(result).take_reply().text_after(std::string(lead) + "\"ok\":");
    } else {
        text = lead;
        text += "\"error\":";
        append_json_string(text, result.error());
    }
    text += '}';
    return text;
}

Result<Args> decode_args(const Command& command, Json record) {
    if (record.is_discarded()) {
        std::string text = "invalid args for command `";
        return fail(text.append(command.name).append("`: the record ").append(too_deep()));
    }
    Args args;
    for (const ArgSpec& spec : command.args) {
        Json* found = nullptr;
        if (record.is_object()) {
            auto it = record.find(spec.key);
            if (it != record.end()) found = &*it;
        }
        if (found && found->is_discarded()) return fail(rejection(command.name, spec.key, "the value " + too_deep()));
        switch (spec.kind) {
        case ArgKind::text:
            if (!found) return fail(missing(command.name, spec.key));
            if (!found->is_string()) return fail(wrong_type(command.name, spec.key, *found, "a string"));
            args.set(spec.key, std::move(*found));
            break;
        case ArgKind::optional_text:
            if (!found || found->is_null()) break;
            if (!found->is_string()) return fail(wrong_type(command.name, spec.key, *found, "a string"));
            args.set(spec.key, std::move(*found));
            break;
        case ArgKind::json_value:
            if (!found) return fail(missing(command.name, spec.key));
            args.set(spec.key, std::move(*found));
            break;
        case ArgKind::optional_json_value:
            if (found && !found->is_null()) args.set(spec.key, std::move(*found));
            break;
        case ArgKind::number:
            if (!found) return fail(missing(command.name, spec.key));
            if (!found->is_number()) return fail(wrong_type(command.name, spec.key, *found, "a number"));
            args.set(spec.key, found->get<double>());
            break;
        }
    }
    return args;
}

const Command* find_command(const CommandTable& table, std::string_view name) {
    for (const Command& command : table) {
        // The pointer leads into the table and background work holds on to it, so the table must
        // not grow or be destroyed while calls run. The first of two equal names wins.
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::string unknown_command_text(std::string_view name) {
    std::string text = "Command ";
    text.append(name).append(" not found");
    return text;
}

void Args::set(std::string_view key, Json value) { values_.insert_or_assign(std::string(key), std::move(value)); }

const Json* Args::find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

const std::string& Args::text(std::string_view key) const {
    const Json* found = find(key);
    if (!found) throw std::logic_error("text argument was not declared");
    return found->get_ref<const std::string&>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
    const Json* found = find(key);
    // An undeclared key looks the same as one the page left out, so a misspelt key gives no error
    // here.
    if (!found) return std::nullopt;
    return found->get<std::string>();
}

const Json& Args::value(std::string_view key) const {
    const Json* found = find(key);
    if (!found) throw std::logic_error("JSON argument was not declared");
    return *found;
}

std::optional<Json> Args::optional_value(std::string_view key) const {
    const Json* found = find(key);
    if (!found) return std::nullopt;
    return *found;
}

double Args::number(std::string_view key) const {
    const Json* found = find(key);
    if (!found) throw std::logic_error("number argument was not declared");
    return found->get<double>();
}

}  // namespace vantrel
