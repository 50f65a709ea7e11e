#pragma once

#include "http_reply.h"

#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace devservice {

class Clock;

// A way for tests to make chosen requests misbehave, set through the
// loopback-only control routes under /test-hooks/.
struct HookRule {
    enum class Action { status, delay, drop, body };
    std::int64_t id = 0;
    std::optional<std::string> method;
    std::string path;
    bool prefix = false;  // match every path that begins with `path`
    Action action = Action::status;
    int status = 503;
    std::int64_t delay_ms = 0;
    std::int64_t bytes = 0;
    bool content_length = true;
    std::optional<std::string> body;
    std::string content_type = "application/json";
    std::int64_t remaining = 1;  // -1: until the rules are cleared
};

std::variant<HookRule, FieldErrors> read_hook_rule(const nlohmann::json& body);
Json hook_rule_record(const HookRule& rule);

class TestHooks {
public:
    std::int64_t add(HookRule rule);
    void clear();
    Json list() const;
    // The first rule that matches, counted as used.
    std::optional<HookRule> take(const std::string& method, const std::string& path);

private:
    mutable std::mutex mutex_;
    std::vector<HookRule> rules_;
    std::int64_t next_id_ = 1;
};

// Applies a rule to a request in flight; true when the rule answered it.
bool apply_hook(const HookRule& rule, const httplib::Request& req, httplib::Response& res);

void add_test_hook_routes(httplib::Server& server, TestHooks& hooks, Clock& clock);

}  // namespace devservice
