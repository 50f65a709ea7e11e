// Calendar events of the account's feeds that overlap a range of days.
#include "query_rules.h"
#include "routes.h"
#include "time_rules.h"

namespace devservice {
namespace {

void list_events(ApiCall& call) {
    auto range = read_day_range(call.req.get_param_value("from"), call.req.get_param_value("to"));
    if (auto* errors = std::get_if<FieldErrors>(&range)) {
        send_field_errors(call.res, *errors);
        return;
    }
    const auto& days = std::get<DayRange>(range);
    // The days are the account's own: from the start of `from` to the end of `to` in its zone.
    std::int64_t start = local_to_instant_ms(call.me.timezone, days.from, 0);
    std::int64_t end = local_to_instant_ms(call.me.timezone, days.to, 24 * 60);
    auto s = call.ctx.db.prepare(R"sql(
SELECT e.id, e.summary, e.starts_at, e.ends_at, e.all_day, e.location, f.name, f.colour
  FROM calendar_events e JOIN calendar_feeds f ON f.id = e.feed_id
 WHERE f.account_id = ?1 AND e.starts_ms < ?3 AND e.ends_ms > ?2
 ORDER BY e.starts_ms, e.id)sql");
    s.bind(1, call.me.id).bind(2, start).bind(3, end);
    Json rows = Json::array();
    while (s.step()) {
        rows.push_back(Json{{"id", s.integer(0)},
                            {"summary", s.text(1)},
                            {"starts_at", s.text(2)},
                            {"ends_at", s.text(3)},
                            {"all_day", s.integer(4) != 0},
                            {"location", s.text(5)},
                            {"feed_name", s.text(6)},
                            {"colour", s.text(7)}});
    }
    send_json(call.req, call.res, 200, rows);
}

}  // namespace

void add_calendar_routes(httplib::Server& server, ApiContext& ctx) {
    server.Get("/api/calendar-events/?", authenticated(ctx, list_events));
}

}  // namespace devservice
