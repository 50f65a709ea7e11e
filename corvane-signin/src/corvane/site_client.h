#pragma once

#include "result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct SiteRequest {
    std::string_view method;  // "GET" or "POST"
    std::string url;
    std::optional<std::string> bearer_token;
    std::optional<std::string> json_body;
    std::chrono::milliseconds limit{30'000};
};

struct SiteReply {
    long status = 0;
    std::string body;
};

// One call to the account site on a client built for it alone: the suite's
// user agent, 15 s to connect, the request's overall limit, the system's
// trust store, no redirects. A call that gets no reply fails with the
// "took too long" or "Could not reach" text.
Result<SiteReply> call_account_site(const SiteRequest& request);

}  // namespace corvane
