// The account site: the browser sign-in page, the code-for-token exchange with
// a proof key, and the routes that describe or end a session.
#include "crypto.h"
#include "pages.h"
#include "routes.h"
#include "sign_in_rules.h"

namespace devservice {
namespace {

constexpr std::int64_t page_lifetime_ms = 10 * 60 * 1000;
constexpr std::int64_t code_lifetime_ms = 60 * 1000;

// Sign-in pages and codes are short-lived; forget the stale ones as new ones are made.
void forget_expired(ApiContext& ctx) {
    // A page row can go as soon as it expires, because decide_sign_in gives the same answer for an
    // expired ticket and an unknown one.
    auto pages = ctx.db.prepare("DELETE FROM sign_in_requests WHERE expires_ms < ?1");
    pages.bind(1, ctx.clock.now_ms()).run();
    auto codes = ctx.db.prepare("DELETE FROM sign_in_codes WHERE expires_ms < ?1");
    // Codes stay for one more lifetime after they expire, so exchange_code can still say "expired"
    // or "already used" instead of "not valid". A code made at 0 ms expires at 60000 and is
    // deleted only once the clock is past 120000.
    codes.bind(1, ctx.clock.now_ms() - code_lifetime_ms).run();
}

// Only the hash of the code is stored, so the returned string is the sole readable copy. The
// challenge is kept beside it for exchange_code to compare with the verifier.
std::string issue_code(ApiContext& ctx, std::int64_t account_id, const std::string& challenge) {
    forget_expired(ctx);
    std::string code = random_secret();
    auto s = ctx.db.prepare(
        "INSERT INTO sign_in_codes (code_hash, account_id, challenge, expires_ms) VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, sha256_hex(code)).bind(2, account_id).bind(3, challenge).bind(4, ctx.clock.now_ms() + code_lifetime_ms);
    s.run();
    return code;
}

void refuse_page(httplib::Response& res, int status, const std::string& text) {
    send_html(res, status, message_page("This sign-in cannot continue", text));
}

void send_token_error(httplib::Response& res, const std::string& text, int status = 400) {
    res.status = status;
    res.set_content(Json{{"error", text}}.dump(), "application/json");
}

void show_sign_in(ApiContext& ctx, const httplib::Request& req, httplib::Response& res) {
    SignInRequest request{req.get_param_value("redirect"), req.get_param_value("device"),
                          req.get_param_value("app"), req.get_param_value("challenge"),
                          req.get_param_value("state")};
    // This check must come first: the fields are stored as they are, and decide_sign_in later
    // redirects with them without checking them again.
    if (auto problem = check_sign_in_request(request)) {
        refuse_page(res, 400, *problem);
        return;
    }
    // With automatic approval there is no page and no ticket: this GET issues the code at once and
    // redirects with it.
    if (ctx.options.auto_approve) {
        auto account = account_by_email(ctx.db, *ctx.options.auto_approve);
        if (!account) {
            refuse_page(res, 500, "The account chosen for automatic approval does not exist.");
            return;
        }
        res.set_redirect(approved_address(request, issue_code(ctx, account->id, request.challenge)), 303);
        return;
    }
    forget_expired(ctx);
    std::string ticket = random_secret();
    auto s = ctx.db.prepare(R"sql(
INSERT INTO sign_in_requests (ticket_hash, redirect, device, app, challenge, state, expires_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7))sql");
    // The database holds the ticket's hash, while the ticket itself travels in the page and comes
    // back in the form, where decide_sign_in hashes it again to find this row.
    s.bind(1, sha256_hex(ticket)).bind(2, request.redirect).bind(3, request.device).bind(4, request.app);
    s.bind(5, request.challenge).bind(6, request.state).bind(7, ctx.clock.now_ms() + page_lifetime_ms);
    s.run();
    // The page carries a live ticket, so no cache may keep it.
    res.set_header("Cache-Control", "no-store");
    send_html(res, 200,
              sign_in_page({ticket, request.device.empty() ? "A device" : request.device, request.app,
                            all_accounts(ctx.db)}));
}

void decide_sign_in(ApiContext& ctx, const httplib::Request& req, httplib::Response& res) {
    std::string ticket_hash = sha256_hex(req.get_param_value("ticket"));
    auto s = ctx.db.prepare(
        "SELECT redirect, device, app, challenge, state, expires_ms FROM sign_in_requests WHERE ticket_hash = ?1");
    s.bind(1, ticket_hash);
    // The step comes first because the expiry column can be read only when a row was found. A page
    // is still accepted in the very millisecond it expires.
    if (!s.step() || s.integer(5) < ctx.clock.now_ms()) {
        refuse_page(res, 400, "This sign-in page has expired. Start the sign-in again from the app.");
        return;
    }
    SignInRequest request{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)};
    // The row goes before the decision is looked at, so each page takes one answer. Posting the
    // form twice, or once without a valid account, means starting again from the app.
    auto d = ctx.db.prepare("DELETE FROM sign_in_requests WHERE ticket_hash = ?1");
    d.bind(1, ticket_hash).run();

    std::string decision = req.get_param_value("decision");
    if (decision == "deny") {
        // Denying needs no account, so it is settled before the account field is read. Status 303
        // makes the browser follow the redirect with a GET after this POST.
        res.set_redirect(denied_address(request), 303);
        return;
    }
    auto account_id = parse_id(req.get_param_value("account"));
    auto account = account_id ? load_account(ctx.db, *account_id) : std::nullopt;
    // Any decision other than "approve" ends here, even with a valid account, so a missing or
    // misspelt value never issues a code.
    if (decision != "approve" || !account) {
        refuse_page(res, 400, "Choose an account and press Approve or Deny.");
        return;
    }
    res.set_redirect(approved_address(request, issue_code(ctx, account->id, request.challenge)), 303);
}

void exchange_code(ApiContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req.body);
    if (auto* refusal = std::get_if<BodyRefusal>(&body)) {
        send_token_error(res, refusal->detail, refusal->status);
        return;
    }
    const auto& fields = std::get<nlohmann::json>(body);
    // A field that is missing or not a string reads as empty and gets the same refusal as an empty
    // one. The contains test must come first, since indexing a const JSON object by an absent key
    // is undefined.
    auto text = [&](const char* key) {
        return fields.contains(key) && fields[key].is_string() ? fields[key].get<std::string>() : std::string();
    };
    std::string code = text("code");
    std::string verifier = text("verifier");
    if (code.empty() || verifier.empty()) {
        send_token_error(res, "Send the sign-in code and its verifier.");
        return;
    }
    std::string code_hash = sha256_hex(code);
    auto s = ctx.db.prepare(
        "SELECT account_id, challenge, expires_ms, used FROM sign_in_codes WHERE code_hash = ?1");
    s.bind(1, code_hash);
    if (!s.step()) {
        send_token_error(res, "This sign-in code is not valid. Sign in again.");
        return;
    }
    // The row is copied into locals before the update below, so `used` tells whether an earlier
    // attempt spent the code, not this one.
    std::int64_t account_id = s.integer(0);
    std::string challenge = s.text(1);
    std::int64_t expires = s.integer(2);
    bool used = s.integer(3) != 0;
    // Any attempt spends the code, so a wrong verifier cannot be retried.
    auto spend = ctx.db.prepare("UPDATE sign_in_codes SET used = 1 WHERE code_hash = ?1");
    spend.bind(1, code_hash).run();
    if (used) {
        send_token_error(res, "This sign-in code was already used. Sign in again.");
        return;
    }
    if (ctx.clock.now_ms() > expires) {
        send_token_error(res, "This sign-in code has expired. Sign in again.");
        return;
    }
    // The verifier's form is checked before it is hashed. The hash must equal the challenge given
    // when the sign-in began, which ties the token to whoever started it: a code alone is not
    // enough.
    if (!is_pkce_text(verifier) || pkce_challenge(verifier) != challenge) {
        send_token_error(res, "The proof key does not match this sign-in.");
        return;
    }
    std::string token = random_secret();
    auto t = ctx.db.prepare("INSERT INTO tokens (hash, account_id, created_ms) VALUES (?1, ?2, ?3)");
    // As with codes, only the hash is stored. The token is readable once, in this reply, and
    // sign-out finds the row by hashing the token it is sent.
    t.bind(1, sha256_hex(token)).bind(2, account_id).bind(3, ctx.clock.now_ms()).run();
    res.set_header("Cache-Control", "no-store");
    send_json(req, res, 200, Json{{"token", token}});
}

}  // namespace

// The handlers keep a reference to ctx, so it must outlive the server. The sign-in pages and the
// token exchange are not wrapped in `authenticated`, because a client has no token until the
// exchange succeeds. The "/?" at the end of a pattern makes the trailing slash optional.
void add_account_routes(httplib::Server& server, ApiContext& ctx) {
    server.Get("/", guarded(ctx, [&ctx](const auto&, auto& res) { send_html(res, 200, home_page(all_accounts(ctx.db))); }));
    server.Get("/account/authorize/?", guarded(ctx, [&ctx](const auto& req, auto& res) { show_sign_in(ctx, req, res); }));
    server.Post("/account/authorize/?",
                guarded(ctx, [&ctx](const auto& req, auto& res) { decide_sign_in(ctx, req, res); }));
    server.Post("/api/token/?", guarded(ctx, [&ctx](const auto& req, auto& res) { exchange_code(ctx, req, res); }));
    server.Get("/api/whoami/?", authenticated(ctx, [](ApiCall& call) {
                   send_json(call.req, call.res, 200,
                             Json{{"id", call.me.id},
                                  {"username", call.me.username},
                                  {"name", call.me.name},
                                  {"email", call.me.email}});
               }));
    server.Get("/api/destinations/?", authenticated(ctx, [](ApiCall& call) {
                   // The list is empty for every account.
                   send_json(call.req, call.res, 200, Json{{"destinations", Json::array()}});
               }));
    server.Post("/api/sign-out/?", authenticated(ctx, [](ApiCall& call) {
                    auto s = call.ctx.db.prepare("DELETE FROM tokens WHERE hash = ?1");
                    // Removes just the token this request came with; other tokens of the same
                    // account keep working.
                    s.bind(1, sha256_hex(bearer_token(call.req))).run();
                    send_no_content(call.res);
                }));
}

}  // namespace devservice
