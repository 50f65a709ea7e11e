// Sharing: shares by e-mail, the invitations they create, public links and the
// read-only pages those links publish.
#include "crypto.h"
#include "pages.h"
#include "query_rules.h"
#include "records.h"
#include "routes.h"
#include "validation.h"

#include <algorithm>
#include <cctype>

namespace devservice {
namespace {

// The column of shares and public links that names the target.
const char* column(const Target& target) { return target.is_task ? "todo_id" : "category_id"; }

Access target_access(Database& db, const Account& me, const Target& target) {
    return target.is_task ? todo_access(db, me, target.id) : category_access(db, me, target.id);
}

// Turns an id from a JSON body into text, so that body and query ids both go through read_target.
// An absent key and an explicit null both give nothing. The number 12 becomes "12" and the string
// "12" passes as it stands. A value of another type, such as true, is handed on as its JSON text,
// so read_target gets to judge it instead of seeing no field.
std::optional<std::string> body_id_text(const nlohmann::json& body, const char* key) {
    if (!body.contains(key) || body.at(key).is_null()) return std::nullopt;
    const auto& value = body.at(key);
    if (auto id = json_id(value)) return std::to_string(*id);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Keeps an absent parameter (nothing) apart from one that is present but empty (an empty string),
// since read_target receives both as optionals.
std::optional<std::string> query_text(const httplib::Request& req, const char* key) {
    if (!req.has_param(key)) return std::nullopt;
    return req.get_param_value(key);
}

// Only the owner manages sharing: 404 when the account cannot see the item, 403 when it only shares it.
bool owns_target(ApiCall& call, const Target& target) {
    Access access = target_access(call.ctx.db, call.me, target);
    // The read test comes before the owner test. An account without access gets the same 404 body
    // that owned_row sends for a missing row, and the 403 goes just to accounts that can already
    // see the item.
    if (!can_read(access)) {
        send_detail(call.res, 404, "Not found.");
        return false;
    }
    if (access != Access::owner) {
        send_detail(call.res, 403, "Only the owner can manage sharing.");
        return false;
    }
    return true;
}

// When this returns nothing the field errors have already been sent, so the caller must return
// without writing a second reply.
std::optional<Target> target_from_query(ApiCall& call) {
    FieldErrors errors;
    auto target = read_target(query_text(call.req, "todo"), query_text(call.req, "category"), errors);
    if (!target) send_field_errors(call.res, errors);
    return target;
}

std::optional<Target> row_target(Database& db, const char* table, std::int64_t id) {
    auto s = db.prepare(std::string("SELECT todo_id, category_id FROM ") + table + " WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    if (!s.is_null(0)) return Target{true, s.integer(0)};
    return Target{false, s.integer(1)};
}

// The share or link named in the path, when the account owns what it is attached to.
std::optional<std::int64_t> owned_row(ApiCall& call, const char* table) {
    auto id = path_id(call);
    if (!id) return std::nullopt;
    // Rights are held on the task or group, not on the share or link, so the row is first resolved
    // to its target and ownership is tested there.
    auto target = row_target(call.ctx.db, table, *id);
    if (!target) {
        send_detail(call.res, 404, "Not found.");
        return std::nullopt;
    }
    if (!owns_target(call, *target)) return std::nullopt;
    return id;
}

// Tasks and groups both have an owner_id, so one query serves both once the table is chosen. A
// target that matches no row gives an empty string.
std::string owner_email(Database& db, const Target& target) {
    auto s = db.prepare(std::string("SELECT a.email FROM accounts a JOIN ") +
                        (target.is_task ? "todos" : "categories") + " x ON x.owner_id = a.id WHERE x.id = ?1");
    s.bind(1, target.id);
    return s.step() ? s.text(0) : std::string();
}

// Compares without regard to case, like the NOCASE email columns in the schema. The sizes are
// compared first because std::equal reads b for as many characters as a has. The casts are needed
// because tolower is undefined for negative char values, which bytes above 127 can be.
bool same_email(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void list_shares(ApiCall& call) {
    auto target = target_from_query(call);
    if (!target || !owns_target(call, *target)) return;
    auto& db = call.ctx.db;
    // A column name cannot be a bound parameter, so it is joined in. It can be one of two fixed
    // strings chosen by column(), while the id itself is bound.
    auto s = db.prepare(std::string("SELECT id FROM shares WHERE ") + column(*target) + " = ?1 ORDER BY id");
    s.bind(1, target->id);
    Json rows = Json::array();
    while (s.step()) rows.push_back(share_record(db, call.ctx.base, s.integer(0)));
    send_json(call.req, call.res, 200, rows);
}

// Gathers problems with the target, email and access into one FieldErrors so that a single reply
// can name them together. The order of the checks decides the reply: a bad target comes first,
// then ownership, then the field errors.
void create_share(ApiCall& call) {
    auto body = request_object(call);
    if (!body) return;
    auto& db = call.ctx.db;
    FieldErrors errors;
    auto target = read_target(body_id_text(*body, "todo"), body_id_text(*body, "category"), errors);
    std::string email = body->contains("email") && (*body)["email"].is_string()
                            ? trim((*body)["email"].get<std::string>())
                            : std::string();
    if (!is_email_address(email)) errors["email"].push_back("Enter a valid email address.");
    // Leaving access out means "read" here. change_share has no such default, so there a missing
    // access is an error.
    std::string access = body->contains("access") && (*body)["access"].is_string()
                             ? (*body)["access"].get<std::string>()
                             : std::string("read");
    if (access != "read" && access != "write") errors["access"].push_back("Choose read or write.");
    if (!target) {
        send_field_errors(call.res, errors);
        return;
    }
    // Ownership is settled before the lookups below, so an account that does not own the item
    // learns nothing about who owns it or who was invited. It also means a 404 or 403 outranks a
    // bad email address.
    if (!owns_target(call, *target)) return;
    if (errors.empty()) {
        if (same_email(email, owner_email(db, *target))) {
            errors["email"].push_back("You already own this.");
        } else {
            auto s = db.prepare(std::string("SELECT 1 FROM shares WHERE ") + column(*target) +
                                " = ?1 AND email = ?2");
            s.bind(1, target->id).bind(2, email);
            if (s.step()) errors["email"].push_back("This person has already been invited.");
        }
    }
    if (!errors.empty()) {
        send_field_errors(call.res, errors);
        return;
    }
    // A share is tied to an address, not to an account id, and nothing here looks for an account
    // with that address. Someone can therefore be invited before having an account:
    // list_invitations finds the row later by comparing emails.
    auto s = db.prepare(std::string("INSERT INTO shares (") + column(*target) +
                        ", email, access, status, invite_slug) VALUES (?1, ?2, ?3, 'waiting', ?4)");
    s.bind(1, target->id).bind(2, email).bind(3, access).bind(4, random_secret()).run();
    send_json(call.req, call.res, 201, share_record(db, call.ctx.base, db.last_insert_id()));
}

// Alters the access and nothing else. An accepted share stays accepted under its new access, and a
// waiting one keeps its invite_slug, so the page behind that slug still opens.
void change_share(ApiCall& call) {
    auto id = owned_row(call, "shares");
    if (!id) return;
    auto body = request_object(call);
    if (!body) return;
    std::string access = body->contains("access") && (*body)["access"].is_string()
                             ? (*body)["access"].get<std::string>()
                             : std::string();
    if (access != "read" && access != "write") {
        send_field_errors(call.res, {{"access", {"Choose read or write."}}});
        return;
    }
    auto s = call.ctx.db.prepare("UPDATE shares SET access = ?2 WHERE id = ?1");
    s.bind(1, *id).bind(2, access).run();
    send_json(call.req, call.res, 200, share_record(call.ctx.db, call.ctx.base, *id));
}

// Serves for ending an accepted share and for withdrawing a waiting invitation, because both are
// the same row. Once it is gone, list_invitations and show_invitation no longer find it.
void delete_share(ApiCall& call) {
    auto id = owned_row(call, "shares");
    if (!id) return;
    auto s = call.ctx.db.prepare("DELETE FROM shares WHERE id = ?1");
    s.bind(1, *id).run();
    send_no_content(call.res);
}

void list_invitations(ApiCall& call) {
    auto& db = call.ctx.db;
    auto s = db.prepare("SELECT id FROM shares WHERE email = ?1 AND status = 'waiting' ORDER BY id");
    s.bind(1, call.me.email);
    std::vector<std::int64_t> ids;
    while (s.step()) ids.push_back(s.integer(0));
    // send_page receives the full id list and a function that builds the record for one id, so no
    // records are built in the loop above.
    send_page(call, ids, [&](std::int64_t id) { return invitation_record(db, id); });
}

// The invitation in the path, when it is the account's own and still open.
std::optional<std::int64_t> own_invitation(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return std::nullopt;
    // With the email in the condition, an invitation meant for someone else gives the same 404 as
    // an id that does not exist.
    auto s = call.ctx.db.prepare("SELECT status FROM shares WHERE id = ?1 AND email = ?2");
    s.bind(1, *id).bind(2, call.me.email);
    if (!s.step()) {
        send_detail(call.res, 404, "Not found.");
        return std::nullopt;
    }
    // The schema allows just 'waiting' and 'accepted', so anything else here has been accepted.
    // Declining deletes the row, so declining twice gives 404 while accepting twice gives 409.
    if (s.text(0) != "waiting") {
        send_detail(call.res, 409, "This invitation has already been accepted.");
        return std::nullopt;
    }
    return id;
}

void accept_invitation(ApiCall& call) {
    auto id = own_invitation(call);
    if (!id) return;
    auto s = call.ctx.db.prepare("UPDATE shares SET status = 'accepted' WHERE id = ?1");
    s.bind(1, *id).run();
    send_no_content(call.res);
}

// Deletes the row instead of marking it, since the schema has no declined status. The owner can
// then invite the same address again, because the duplicate check in create_share finds nothing.
void decline_invitation(ApiCall& call) {
    auto id = own_invitation(call);
    if (!id) return;
    auto s = call.ctx.db.prepare("DELETE FROM shares WHERE id = ?1");
    s.bind(1, *id).run();
    send_no_content(call.res);
}

void list_public_links(ApiCall& call) {
    auto target = target_from_query(call);
    if (!target || !owns_target(call, *target)) return;
    auto& db = call.ctx.db;
    // Links retired by rotate_public_link stay in the table, so they are listed too: the active
    // one comes first, then the others from newest to oldest.
    auto s = db.prepare(std::string("SELECT id FROM public_links WHERE ") + column(*target) +
                        " = ?1 ORDER BY is_active DESC, id DESC");
    s.bind(1, target->id);
    Json rows = Json::array();
    while (s.step()) rows.push_back(public_link_record(db, call.ctx.base, s.integer(0)));
    send_json(call.req, call.res, 200, rows);
}

// The new link starts active, and nothing here looks for another one. Callers keep to one active
// link per target: create_public_link searches first, and rotate_public_link retires the old link
// before calling this.
std::int64_t insert_link(Database& db, const Target& target, bool show_completed) {
    auto s = db.prepare(std::string("INSERT INTO public_links (") + column(target) +
                        ", slug, is_active, show_completed) VALUES (?1, ?2, 1, ?3)");
    s.bind(1, target.id).bind(2, random_secret()).bind(3, show_completed).run();
    return db.last_insert_id();
}

void create_public_link(ApiCall& call) {
    auto body = request_object(call);
    if (!body) return;
    FieldErrors errors;
    auto target = read_target(body_id_text(*body, "todo"), body_id_text(*body, "category"), errors);
    if (!target) {
        send_field_errors(call.res, errors);
        return;
    }
    if (!owns_target(call, *target)) return;
    auto& db = call.ctx.db;
    // Asking again for a target that is already published returns the existing link with 200
    // instead of adding a second, so repeating the request leaves its address unchanged. A new
    // link is answered with 201 and starts with completed tasks hidden.
    auto active = db.prepare(std::string("SELECT id FROM public_links WHERE is_active = 1 AND ") + column(*target) +
                             " = ?1");
    active.bind(1, target->id);
    if (active.step()) {
        send_json(call.req, call.res, 200, public_link_record(db, call.ctx.base, active.integer(0)));
        return;
    }
    send_json(call.req, call.res, 201, public_link_record(db, call.ctx.base, insert_link(db, *target, false)));
}

void change_public_link(ApiCall& call) {
    auto id = owned_row(call, "public_links");
    if (!id) return;
    auto body = request_object(call);
    if (!body) return;
    // A real JSON boolean is required, so 1 or "true" is refused. The slug is not touched, and an
    // address already handed out keeps working.
    if (!body->contains("show_completed") || !(*body)["show_completed"].is_boolean()) {
        send_field_errors(call.res, {{"show_completed", {"Must be true or false."}}});
        return;
    }
    auto s = call.ctx.db.prepare("UPDATE public_links SET show_completed = ?2 WHERE id = ?1");
    s.bind(1, *id).bind(2, (*body)["show_completed"].get<bool>()).run();
    send_json(call.req, call.res, 200, public_link_record(call.ctx.db, call.ctx.base, *id));
}

// Replaces the slug by retiring the old row and adding a new one that carries over show_completed.
// The reply describes the new row, which has its own id, hence the 201.
void rotate_public_link(ApiCall& call) {
    auto id = owned_row(call, "public_links");
    if (!id) return;
    auto& db = call.ctx.db;
    auto s = db.prepare("SELECT is_active, show_completed FROM public_links WHERE id = ?1");
    s.bind(1, *id);
    s.step();
    // Refusing a retired link keeps one active link per target. If link 3 was rotated into link 4,
    // rotating 3 again would otherwise add link 5 while 4 was still active.
    if (s.integer(0) == 0) {
        send_detail(call.res, 409, "This link is no longer published.");
        return;
    }
    bool show_completed = s.integer(1) != 0;
    auto target = row_target(db, "public_links", *id);
    // Retiring and inserting belong together: if the insert failed after the old link was retired
    // on its own, the target would be left with no active link.
    Transaction tx(db);
    auto retire = db.prepare("UPDATE public_links SET is_active = 0 WHERE id = ?1");
    retire.bind(1, *id).run();
    std::int64_t fresh = insert_link(db, *target, show_completed);
    tx.commit();
    send_json(call.req, call.res, 201, public_link_record(db, call.ctx.base, fresh));
}

void delete_public_link(ApiCall& call) {
    auto id = owned_row(call, "public_links");
    if (!id) return;
    auto s = call.ctx.db.prepare("DELETE FROM public_links WHERE id = ?1");
    s.bind(1, *id).run();
    send_no_content(call.res);
}

// Reads columns by position, so the statement must select title, notes, due date, due time and
// completed in the order task_columns gives in show_published. A null due date becomes an empty
// string.
PublishedTask published_task(Statement& s) {
    PublishedTask task{s.text(0), s.text(1), s.optional_text(2).value_or(""), s.integer(4) != 0};
    // Cuts the time to hours and minutes, so 16:00:00 is added to the date as 16:00. A time
    // without a date is left out.
    if (auto time = s.optional_text(3); time && !task.due.empty()) task.due += " " + time->substr(0, 5);
    return task;
}

// No account is involved: knowing the slug of an active link is what opens the page. A slug that
// was rotated away gets the same 404 page as one that never existed.
void show_published(ApiContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto& db = ctx.db;
    auto link = db.prepare(
        "SELECT todo_id, category_id, show_completed FROM public_links WHERE slug = ?1 AND is_active = 1");
    link.bind(1, req.matches[1].str());
    if (!link.step()) {
        send_html(res, 404, message_page("Link not found", "This link is not published."));
        return;
    }
    bool show_completed = link.integer(2) != 0;
    PublishedList list;
    // The column order is shared with published_task and with the reads of columns 4 and 5 below.
    // The trailing space lets a WHERE clause be appended directly.
    constexpr const char* task_columns = "SELECT t.title, t.notes, t.due_date, t.due_time, t.completed, a.name "
                                         "FROM todos t JOIN accounts a ON a.id = t.owner_id ";
    if (!link.is_null(0)) {
        auto s = db.prepare(std::string(task_columns) + "WHERE t.id = ?1");
        s.bind(1, link.integer(0));
        // The result is not tested because the schema deletes a link together with its task, so an
        // active link has a task to read.
        s.step();
        list.kind = "Task";
        list.heading = s.text(0);
        list.owner = s.text(5);
        // With completed tasks hidden, a finished task still supplies the heading and owner, but
        // the list stays empty.
        if (show_completed || s.integer(4) == 0) list.tasks.push_back(published_task(s));
    } else {
        std::int64_t group = link.integer(1);
        auto g = db.prepare("SELECT c.name, a.name FROM categories c JOIN accounts a ON a.id = c.owner_id "
                            "WHERE c.id = ?1");
        g.bind(1, group);
        g.step();
        list.kind = "Group";
        list.heading = g.text(0);
        list.owner = g.text(1);
        // Tasks are gathered group by group, so the due date order holds within a group and not
        // across the page. SQLite sorts nulls lowest, which puts undated tasks first in their
        // group.
        for (auto category : category_subtree(db, group)) {
            auto s = db.prepare(std::string(task_columns) + "WHERE t.category = ?1 ORDER BY t.due_date, t.id");
            s.bind(1, category);
            while (s.step()) {
                if (show_completed || s.integer(4) == 0) list.tasks.push_back(published_task(s));
            }
        }
    }
    send_html(res, 200, published_page(list));
}

// Shows an invitation without a sign-in and changes nothing. Accepting goes through the API, where
// own_invitation compares the signed-in account's email.
void show_invitation(ApiContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto s = ctx.db.prepare("SELECT id, status FROM shares WHERE invite_slug = ?1");
    s.bind(1, req.matches[1].str());
    // The step must be tested first, since there is no status to read without a row. Accepted
    // invitations get the same 404 page as unknown slugs.
    if (!s.step() || s.text(1) != "waiting") {
        send_html(res, 404, message_page("Invitation not found", "This invitation is no longer open."));
        return;
    }
    Json invitation = invitation_record(ctx.db, s.integer(0));
    std::string what = invitation["access"] == "write" ? "edit" : "view";
    send_html(res, 200,
              message_page("Invitation to " + invitation["target_name"].get<std::string>(),
                           invitation["from_name"].get<std::string>() + " invited you to " + what + " “" +
                               invitation["target_name"].get<std::string>() +
                               "”. Open Vantrel and accept it under Invitations."));
}

}  // namespace

// Handlers wrapped in authenticated receive an ApiCall with the account in it, while the two HTML
// pages use guarded and get just the context, request and response. Each pattern takes an optional
// trailing slash, and its first group is the id or slug that the handler reads.
void add_sharing_routes(httplib::Server& server, ApiContext& ctx) {
    server.Get("/api/shares/?", authenticated(ctx, list_shares));
    server.Post("/api/shares/?", authenticated(ctx, create_share));
    server.Patch(R"(/api/shares/([^/]+)/?)", authenticated(ctx, change_share));
    server.Delete(R"(/api/shares/([^/]+)/?)", authenticated(ctx, delete_share));
    server.Get("/api/invitations/?", authenticated(ctx, list_invitations));
    server.Post(R"(/api/invitations/([^/]+)/accept/?)", authenticated(ctx, accept_invitation));
    server.Post(R"(/api/invitations/([^/]+)/decline/?)", authenticated(ctx, decline_invitation));
    server.Get("/api/public-links/?", authenticated(ctx, list_public_links));
    server.Post("/api/public-links/?", authenticated(ctx, create_public_link));
    server.Patch(R"(/api/public-links/([^/]+)/?)", authenticated(ctx, change_public_link));
    server.Post(R"(/api/public-links/([^/]+)/rotate/?)", authenticated(ctx, rotate_public_link));
    server.Delete(R"(/api/public-links/([^/]+)/?)", authenticated(ctx, delete_public_link));
    // The lambda holds ctx by reference, so the context must outlive the server's use of these
    // routes. The slug group admits letters, digits, underscore and hyphen, and other paths do not
    // match.
    server.Get(R"(/p/([A-Za-z0-9_-]+)/?)",
               guarded(ctx, [&ctx](const auto& req, auto& res) { show_published(ctx, req, res); }));
    server.Get(R"(/invitations/([A-Za-z0-9_-]+)/?)",
               guarded(ctx, [&ctx](const auto& req, auto& res) { show_invitation(ctx, req, res); }));
}

}  // namespace devservice
