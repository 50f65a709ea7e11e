// The account's own record, its calendar preferences and the change marker.
#include "records.h"
#include "routes.h"
#include "sync_marker.h"
#include "validation.h"

namespace devservice {
namespace {

// The user record with where the data stands now: it changes, and so does its
// ETag, exactly when anything changed anywhere.
Json me_record(Database& db, const Account& account) {
    Json record = user_record(account);
    record["sync_marker"] = format_marker(current_marker(db));
    return record;
}

void read_me(ApiCall& call) { send_json(call.req, call.res, 200, me_record(call.ctx.db, call.me)); }

void change_me(ApiCall& call) {
    auto body = request_object(call);
    if (!body) return;
    FieldErrors errors;
    ProfileChanges changes = read_profile_changes(*body, errors);
    if (!errors.empty()) {
        send_field_errors(call.res, errors);
        return;
    }
    auto& db = call.ctx.db;
    auto s = db.prepare(R"sql(
UPDATE accounts SET week_starts_on = COALESCE(?2, week_starts_on), show_weekend = COALESCE(?3, show_weekend),
                    timezone = COALESCE(?4, timezone)
 WHERE id = ?1)sql");
    s.bind(1, call.me.id);
    s.bind(2, changes.week_starts_on ? std::optional<std::int64_t>(*changes.week_starts_on) : std::nullopt);
    s.bind(3, changes.show_weekend ? std::optional<std::int64_t>(*changes.show_weekend) : std::nullopt);
    s.bind(4, changes.timezone);
    s.run();
    send_json(call.req, call.res, 200, me_record(db, *load_account(db, call.me.id)));
}

}  // namespace

void add_profile_routes(httplib::Server& server, ApiContext& ctx) {
    server.Get("/api/auth/me/?", authenticated(ctx, read_me));
    server.Patch("/api/auth/me/?", authenticated(ctx, change_me));
    server.Put("/api/auth/me/?", authenticated(ctx, change_me));
}

}  // namespace devservice
