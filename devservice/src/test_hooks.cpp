/*
 * Lets tests make the server misbehave on chosen requests and move its clock. Rules arrive as JSON
 * through the /test-hooks routes, are validated into a HookRule and wait in a list guarded by a
 * mutex. Before routing, the service takes the first matching rule and applies it, which either
 * answers the request or, after a delay, lets it go on. Server threads share the list, so take
 * hands out a copy and the rule is applied with the lock released.
 */
#include "test_hooks.h"

#include "clock.h"
#include "connections.h"
#include "request_body.h"
#include "time_rules.h"

#include <algorithm>
#include <thread>

namespace devservice {
namespace {

const char* action_name(HookRule::Action action) {
    switch (action) {
        case HookRule::Action::status: return "status";
        case HookRule::Action::delay: return "delay";
        case HookRule::Action::drop: return "drop";
        case HookRule::Action::body: return "body";
    }
    return "status";
}

}  // namespace

std::variant<HookRule, FieldErrors> read_hook_rule(const nlohmann::json& body) {
    HookRule rule;
    FieldErrors errors;
    // An absent key leaves the default in place; a bad one records an error and also leaves it.
    // The type is tested before the value is read, because get throws on text.
    auto number = [&](const char* key, std::int64_t min, std::int64_t max, std::int64_t& out) {
        if (!body.contains(key)) return;
        if (!body[key].is_number_integer() || body[key].get<std::int64_t>() < min || body[key].get<std::int64_t>() > max) {
            errors[key].push_back("Enter a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ".");
            return;
        }
        out = body[key].get<std::int64_t>();
    };
    // Searching backwards from position 0 can match only at the start, so this tests for a leading
    // slash. A valid path wins over path_prefix; an invalid one falls through to it.
    if (body.contains("path") && body["path"].is_string() && body["path"].get<std::string>().rfind('/', 0) == 0) {
        rule.path = body["path"].get<std::string>();
    } else if (body.contains("path_prefix") && body["path_prefix"].is_string() &&
               body["path_prefix"].get<std::string>().rfind('/', 0) == 0) {
        rule.path = body["path_prefix"].get<std::string>();
        rule.prefix = true;
    } else {
        errors["path"].push_back("Give the path (or path_prefix) the rule applies to, beginning with /.");
    }
    if (body.contains("method")) {
        if (body["method"].is_string()) rule.method = body["method"].get<std::string>();
        else errors["method"].push_back("Enter a method such as GET.");
    }
    // A missing or non-text action becomes empty text, which matches no name below and so ends as
    // an error.
    std::string action = body.contains("action") && body["action"].is_string() ? body["action"].get<std::string>() : "";
    if (action == "status") rule.action = HookRule::Action::status;
    else if (action == "delay") rule.action = HookRule::Action::delay;
    else if (action == "drop") rule.action = HookRule::Action::drop;
    else if (action == "body") rule.action = HookRule::Action::body;
    else errors["action"].push_back("Choose status, delay, drop or body.");
    // This must come before status is read, so that a status in the request still overrides the
    // 200.
    if (rule.action == HookRule::Action::body) rule.status = 200;
    std::int64_t status = rule.status;
    number("status", 100, 599, status);
    rule.status = static_cast<int>(status);
    number("delay_ms", 0, 600000, rule.delay_ms);
    number("bytes", 0, std::int64_t{1} << 32, rule.bytes);
    number("count", 1, 1000000, rule.remaining);
    if (body.contains("forever")) {
        // Read after count, so forever wins when both are given; false keeps the count. The -1
        // marks a rule that take never uses up.
        if (body["forever"].is_boolean()) rule.remaining = body["forever"].get<bool>() ? -1 : rule.remaining;
        else errors["forever"].push_back("Must be true or false.");
    }
    if (body.contains("content_length")) {
        if (body["content_length"].is_boolean()) rule.content_length = body["content_length"].get<bool>();
        else errors["content_length"].push_back("Must be true or false.");
    }
    if (body.contains("body")) {
        if (body["body"].is_string()) rule.body = body["body"].get<std::string>();
        else errors["body"].push_back("Enter the reply body as text.");
    }
    if (body.contains("content_type")) {
        if (body["content_type"].is_string()) rule.content_type = body["content_type"].get<std::string>();
        else errors["content_type"].push_back("Enter a media type.");
    }
    // Errors are gathered over all fields and reported together, and the partly filled rule is
    // dropped.
    if (!errors.empty()) return errors;
    return rule;
}

// A null method stands for any method. The reply text and media type are not part of the record.
Json hook_rule_record(const HookRule& rule) {
    Json record{{"id", rule.id},
                {"method", rule.method ? Json(*rule.method) : Json(nullptr)},
                {rule.prefix ? "path_prefix" : "path", rule.path},
                {"action", action_name(rule.action)},
                {"status", rule.status},
                {"delay_ms", rule.delay_ms},
                {"bytes", rule.bytes},
                {"content_length", rule.content_length},
                {"remaining", rule.remaining}};
    return record;
}

std::int64_t TestHooks::add(HookRule rule) {
    std::lock_guard lock(mutex_);
    // Overwrites whatever id the caller set. Ids keep counting up after clear, so a later rule
    // never repeats an earlier one's id.
    rule.id = next_id_++;
    rules_.push_back(rule);
    return rule.id;
}

void TestHooks::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

Json TestHooks::list() const {
    std::lock_guard lock(mutex_);
    Json rows = Json::array();
    for (const auto& rule : rules_) rows.push_back(hook_rule_record(rule));
    return rows;
}

// Rules are tried in the order they were added, so an earlier match hides later ones until it is
// used up.
std::optional<HookRule> TestHooks::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        bool path_matches = it->prefix ? path.rfind(it->path, 0) == 0 : path == it->path;
        if (!path_matches || (it->method && *it->method != method)) continue;
        // Copied before the count drops, since erase would leave the iterator invalid. With a
        // count of 2, the first match leaves 1 and the second removes the rule; -1 fails the test
        // and stays.
        HookRule rule = *it;
        if (it->remaining > 0 && --it->remaining == 0) rules_.erase(it);
        return rule;
    }
    return std::nullopt;
}

// True means the reply is settled and no route should run; false lets the request continue.
bool apply_hook(const HookRule& rule, const httplib::Request& req, httplib::Response& res) {
    // The service's error handler looks for this header and then leaves an empty error body as it
    // is.
    res.set_header("X-Test-Hook", std::to_string(rule.id));
    switch (rule.action) {
        case HookRule::Action::delay:
            // Blocks the server thread handling this request, for up to the ten minutes
            // read_hook_rule allows.
            std::this_thread::sleep_for(std::chrono::milliseconds(rule.delay_ms));
            return false;
        case HookRule::Action::drop:
            drop_connection(req.local_port, req.remote_port);
            res.status = 500;
            return true;
        case HookRule::Action::status:
            res.status = rule.status;
            if (rule.body) res.set_content(*rule.body, rule.content_type);
            return true;
        case HookRule::Action::body: {
            res.status = rule.status;
            auto total = static_cast<std::size_t>(rule.bytes);
            // Captures total by value because the server calls this after apply_hook has returned.
            // For 100000 bytes it writes 65536, then 34464; a further call finds nothing left and
            // ends the reply.
            auto provide = [total](std::size_t offset, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'x');
                std::size_t n = std::min(block.size(), total - offset);
                if (n == 0) {
                    sink.done();
                    return true;
                }
                return sink.write(block.data(), n);
            };
            if (rule.content_length) {
                res.set_content_provider(total, rule.content_type,
                                         [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            } else {
                // With no length given up front, the call to done is what tells the server the
                // body has ended.
                res.set_content_provider(rule.content_type, provide);
            }
            return true;
        }
    }
    return false;
}

// The handlers keep references to hooks and clock, so both must outlive the server's use of them.
void add_test_hook_routes(httplib::Server& server, TestHooks& hooks, Clock& clock) {
    // Sends the 403 itself, so a caller that gets false just returns.
    auto loopback_only = [](const httplib::Request& req, httplib::Response& res) {
        if (req.remote_addr == "127.0.0.1") return true;
        send_detail(res, 403, "Test hooks answer only on the loopback address.");
        return false;
    };
    server.Get("/test-hooks/rules/?", [&hooks, loopback_only](const httplib::Request& req, httplib::Response& res) {
        if (loopback_only(req, res)) send_json(req, res, 200, hooks.list());
    });
    server.Post("/test-hooks/rules/?", [&hooks, loopback_only](const httplib::Request& req, httplib::Response& res) {
        if (!loopback_only(req, res)) return;
        auto body = read_json_object(req.body);
        if (auto* refusal = std::get_if<BodyRefusal>(&body)) {
            send_detail(res, refusal->status, refusal->detail);
            return;
        }
        auto rule = read_hook_rule(std::get<nlohmann::json>(body));
        if (auto* errors = std::get_if<FieldErrors>(&rule)) {
            send_field_errors(res, *errors);
            return;
        }
        auto& made = std::get<HookRule>(rule);
        // The list holds its own copy, so the new id has to be put into this one before it is sent
        // back.
        made.id = hooks.add(made);
        send_json(req, res, 201, hook_rule_record(made));
    });
    server.Delete("/test-hooks/rules/?", [&hooks, loopback_only](const httplib::Request& req, httplib::Response& res) {
        if (!loopback_only(req, res)) return;
        hooks.clear();
        send_no_content(res);
    });
    server.Post("/test-hooks/clock/?", [&clock, loopback_only](const httplib::Request& req, httplib::Response& res) {
        if (!loopback_only(req, res)) return;
        auto body = read_json_object(req.body);
        const nlohmann::json* fields = std::get_if<nlohmann::json>(&body);
        // The order matters: the pointer is null when the body was refused, and indexing a const
        // object by a missing key is undefined. A refused body gets the same field error as a bad
        // number; 0 is accepted.
        if (!fields || !fields->contains("advance_ms") || !(*fields)["advance_ms"].is_number_integer() ||
            (*fields)["advance_ms"].get<std::int64_t>() < 0) {
            send_field_errors(res, {{"advance_ms", {"Enter how many milliseconds to move the clock forward."}}});
            return;
        }
        clock.advance((*fields)["advance_ms"].get<std::int64_t>());
        send_json(req, res, 200, Json{{"now", format_instant_utc(clock.now_ms())}});
    });
}

}  // namespace devservice
