/*
 * Wraps route handlers so that each runs under the storage lock with exceptions turned into a 500
 * reply, and supplies the checks those handlers share. An authenticated route first resolves the
 * bearer token to an account and completes overdue tasks, then receives an ApiCall; a guarded
 * route gets the plain request and response. The checks write the error reply themselves, so a
 * handler must return as soon as one gives false or nothing.
 */
#include "api_context.h"

#include "auto_complete.h"
#include "crypto.h"
#include "query_rules.h"

#include <iostream>

namespace devservice {
namespace {

std::string page_address(const ApiCall& call, std::int64_t page) {
    std::string query = page_query(call.req.params, page);
    return call.ctx.base + call.req.path + (query.empty() ? "" : "?" + query);
}

template <typename Body>
void answer_failures(httplib::Response& res, Body&& body) {
    // Catches what derives from std::exception, DatabaseError included. The 500 replaces a status
    // and body already set, but not other headers.
    try {
        body();
    } catch (const std::exception& e) {
        std::cerr << "vantrel-devservice: " << e.what() << "\n";
        // The cause stays in the log: storage errors name tables and columns that are nobody's business.
        send_detail(res, 500, "The service could not complete this request.");
    }
}

}  // namespace

std::string bearer_token(const httplib::Request& req) {
    std::string header = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The size test makes "Bearer " with nothing after it count as no token; "Bearer abc" gives
    // "abc".
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
    return header.substr(prefix.size());
}

std::optional<Account> account_for_token(Database& db, const httplib::Request& req) {
    std::string token = bearer_token(req);
    if (token.empty()) return std::nullopt;
    auto s = db.prepare("SELECT account_id FROM tokens WHERE hash = ?1");
    // Tokens are looked up by the hex SHA-256 of their text, so code that stores one must hash it
    // the same way.
    s.bind(1, sha256_hex(token));
    if (!s.step()) return std::nullopt;
    return load_account(db, s.integer(0));
}

httplib::Server::Handler authenticated(ApiContext& ctx, ApiHandler handler) {
    // The context is captured by reference and must outlive the server's handlers.
    return [&ctx, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        // Held until the reply is filled in, so the token lookup, the deadline sweep and the
        // handler see one state. The mutex is not recursive: a handler that calls lock() again
        // would deadlock.
        auto lock = ctx.db.lock();
        answer_failures(res, [&] {
            auto me = account_for_token(ctx.db, req);
            if (!me) {
                res.set_header("WWW-Authenticate", "Bearer");
                send_detail(res, 401,
                            bearer_token(req).empty() ? "Sign in to continue."
                                                      : "Your session has ended. Sign in again.");
                return;
            }
            // Runs before the handler so that its answer already reflects deadlines that have
            // passed.
            complete_past_deadlines(ctx.db, ctx.clock.now_ms());
            // The call refers to the local account, so a handler must not keep it after returning.
            ApiCall call{req, res, ctx, *me};
            handler(call);
        });
    };
}

httplib::Server::Handler guarded(ApiContext& ctx, PlainHandler handler) {
    return [&ctx, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        auto lock = ctx.db.lock();
        answer_failures(res, [&] { handler(req, res); });
    };
}

std::optional<std::int64_t> path_id(ApiCall& call, std::size_t match) {
    // Match 0 is the whole path, so captured groups start at 1; the size test covers a pattern
    // with fewer groups.
    auto id = call.req.matches.size() > match ? parse_id(call.req.matches[match].str()) : std::nullopt;
    if (!id) send_detail(call.res, 404, "Not found.");
    return id;
}

std::optional<nlohmann::json> request_object(ApiCall& call) {
    auto body = read_json_object(call.req.body);
    if (auto* refusal = std::get_if<BodyRefusal>(&body)) {
        send_detail(call.res, refusal->status, refusal->detail);
        return std::nullopt;
    }
    return std::move(std::get<nlohmann::json>(body));
}

void send_page(ApiCall& call, const std::vector<std::int64_t>& ids,
               const std::function<Json(std::int64_t)>& record) {
    // A missing parameter is passed on as nothing, distinct from an empty "page=".
    auto page = call.req.has_param("page") ? std::optional(call.req.get_param_value("page")) : std::nullopt;
    auto slice = page_slice(page, ids.size(), static_cast<std::size_t>(call.ctx.options.page_size));
    if (!slice) {
        send_detail(call.res, 404, "Invalid page.");
        return;
    }
    Json results = Json::array();
    // Records are built for the slice alone, while count below is the size of the full id list.
    for (std::size_t i = slice->first; i < slice->last; ++i) results.push_back(record(ids[i]));
    // On page 2 of 3, next names page 3 and previous page 1; on page 3 next is null.
    Json body{
        {"count", ids.size()},
        {"next", slice->page < slice->pages ? Json(page_address(call, slice->page + 1)) : Json(nullptr)},
        {"previous", slice->page > 1 ? Json(page_address(call, slice->page - 1)) : Json(nullptr)},
        {"results", results},
    };
    send_json(call.req, call.res, 200, body);
}

bool precondition_holds(ApiCall& call, const Json& current) {
    if (!call.req.has_header("If-Match")) return true;
    // The tag hashes the dumped text, so `current` must have the same fields in the same order as
    // the GET reply.
    if (if_match_hits(call.req.get_header_value("If-Match"), entity_tag(current.dump()))) return true;
    send_detail(call.res, 412, "That changed elsewhere. Refresh and try again.");
    return false;
}

bool permitted(ApiCall& call, Access access, Access needed, const std::string& refusal) {
    // Tested first, so an account without read access gets the same 404 as for a missing record.
    // With read access where write is needed, the answer is 403.
    if (!can_read(access)) {
        send_detail(call.res, 404, "Not found.");
        return false;
    }
    if (access < needed) {
        send_detail(call.res, 403, refusal);
        return false;
    }
    return true;
}

}  // namespace devservice
