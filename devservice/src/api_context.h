#pragma once

#include "access.h"
#include "clock.h"
#include "database.h"
#include "http_reply.h"
#include "options.h"
#include "request_body.h"

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

// What every route needs: storage, time, the options, and the service's own address.
struct ApiContext {
    Database& db;
    Clock& clock;
    const Options& options;
    std::string base;  // http://127.0.0.1:<port>, known once the port is bound
};

struct ApiCall {
    const httplib::Request& req;
    httplib::Response& res;
    ApiContext& ctx;
    const Account& me;
};

// Whether the account may go on: a record it cannot see answers 404, and
// access below `needed` answers 403 with the refusal.
bool permitted(ApiCall& call, Access access, Access needed, const std::string& refusal);

// Honours If-Match on a write: true without the header or when it names the
// tag a GET of `current` gives; otherwise answers 412.
bool precondition_holds(ApiCall& call, const Json& current);

using ApiHandler = std::function<void(ApiCall&)>;
using PlainHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Runs a list-service or account route for the bearer token's account:
// 401 without a valid token, 500 when storage fails (the cause goes to standard error).
httplib::Server::Handler authenticated(ApiContext& ctx, ApiHandler handler);
// Runs a route without an account, under the storage lock.
httplib::Server::Handler guarded(ApiContext& ctx, PlainHandler handler);

std::optional<Account> account_for_token(Database& db, const httplib::Request& req);
std::string bearer_token(const httplib::Request& req);

// The route's id captured by the path pattern; 404 when it cannot name a record.
std::optional<std::int64_t> path_id(ApiCall& call, std::size_t match = 1);

// The request's JSON object; answers the refusal with a detail and gives nothing when it is not one.
std::optional<nlohmann::json> request_object(ApiCall& call);

// Answers one page of records in the paginated shape ({count, next, previous, results}).
void send_page(ApiCall& call, const std::vector<std::int64_t>& ids,
               const std::function<Json(std::int64_t)>& record);

}  // namespace devservice
