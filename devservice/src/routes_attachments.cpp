// Attachments: multipart upload, list, download, removal, and the storage
// figures of the task owner's quota.
#include "records.h"
#include "routes.h"
#include "validation.h"

namespace devservice {
namespace {

// The text with each byte that is not UTF-8 as U+FFFD. A browser sends a file's
// name as the bytes it has, and every reply that names the file must be writable.
std::string as_utf8(const std::string& bytes) {
    // Writing the text as JSON with the replace handler swaps the bad bytes, and parsing the
    // result takes off the quotes and escapes again. The default handler would throw on the first
    // bad byte.
    std::string quoted = Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace);
    return nlohmann::json::parse(quoted).get<std::string>();
}

// The name as stored: the last path segment, in UTF-8, without control characters.
std::string stored_name(const std::string& given) {
    // Both separators count, so "C:\docs\a.txt" and "docs/a.txt" each give "a.txt". A name that
    // ends in a separator leaves nothing and becomes "file" below.
    auto slash = given.find_last_of("/\\");
    std::string name = as_utf8(slash == std::string::npos ? given : given.substr(slash + 1));
    std::string clean;
    for (char c : name) {
        // Plain char may be signed, and then the bytes of non-ASCII characters would be negative
        // and be dropped as control characters.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) clean += c;
    }
    clean = trim(clean);
    if (clean.empty()) return "file";
    // Cut at a character boundary.
    std::size_t count = 0, cut = 0;
    for (; cut < clean.size(); ++cut) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The
        // loop stops on the first byte of the 256th character, which keeps 255 whole ones: 510
        // bytes if each takes two.
        if ((static_cast<unsigned char>(clean[cut]) & 0xC0) != 0x80 && ++count > 255) break;
    }
    return clean.substr(0, cut);
}

// Adds up the files on all tasks of the owner, whoever uploaded them. SUM over no rows is NULL,
// which COALESCE turns into 0, and an aggregate always yields one row, so the step needs no check.
std::int64_t used_bytes(Database& db, std::int64_t owner_id) {
    auto s = db.prepare("SELECT COALESCE(SUM(f.size_bytes), 0) FROM attachments f JOIN todos t ON t.id = f.todo_id "
                        "WHERE t.owner_id = ?1");
    s.bind(1, owner_id);
    s.step();
    return s.integer(0);
}

// The task named in the path or query when the account may read it (and write, if asked).
bool task_allows(ApiCall& call, std::int64_t todo_id, bool writing) {
    Access access = todo_access(call.ctx.db, call.me, todo_id);
    // A task the account cannot read answers like one that does not exist; 403 goes only to those
    // who can already see it. The reply is sent here, so on false a caller just returns.
    if (!can_read(access)) {
        send_detail(call.res, 404, "Not found.");
        return false;
    }
    if (writing && !can_write(access)) {
        send_detail(call.res, 403, "You do not have permission to change this task.");
        return false;
    }
    return true;
}

// An attachment has no access rules of its own: callers look up its task here and then pass that
// to task_allows. A missing attachment is answered with 404 here.
std::optional<std::int64_t> attachment_task(ApiCall& call, std::int64_t attachment_id) {
    auto s = call.ctx.db.prepare("SELECT todo_id FROM attachments WHERE id = ?1");
    s.bind(1, attachment_id);
    if (!s.step()) {
        send_detail(call.res, 404, "Not found.");
        return std::nullopt;
    }
    return s.integer(0);
}

void upload(ApiCall& call) {
    auto todo_id = path_id(call);
    if (!todo_id || !task_allows(call, *todo_id, true)) return;
    if (!call.req.is_multipart_form_data() || call.req.files.size() != 1 || !call.req.has_file("file")) {
        send_field_errors(call.res, {{"file", {"Send one file as multipart/form-data in a part named file."}}});
        return;
    }
    const auto part = call.req.get_file_value("file");
    if (part.content.size() > max_upload_file) {
        send_detail(call.res, 413, "Choose a file of 25 MB or less.");
        return;
    }
    auto& db = call.ctx.db;
    // The quota is that of the task's owner, who need not be the uploader. The owner is read
    // without a check because task_allows has already found the task readable.
    std::int64_t owner_id = *todo_owner(db, *todo_id);
    auto owner = load_account(db, owner_id);
    auto size = static_cast<std::int64_t>(part.content.size());
    // A file that fills the quota exactly is accepted: with 90 of 100 bytes used, 10 more fit and
    // 11 do not.
    if (used_bytes(db, owner_id) + size > owner->quota_bytes) {
        send_detail(call.res, 413, "There is not enough storage left for this file.");
        return;
    }
    auto s = db.prepare("INSERT INTO attachments (todo_id, name, size_bytes, content) VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, *todo_id).bind(2, stored_name(part.filename)).bind(3, size).bind_blob(4, part.content).run();
    send_json(call.req, call.res, 201, attachment_record(db, db.last_insert_id()));
}

void list_for_task(ApiCall& call) {
    auto todo_id = path_id(call);
    if (!todo_id || !task_allows(call, *todo_id, false)) return;
    auto s = call.ctx.db.prepare("SELECT id FROM attachments WHERE todo_id = ?1 ORDER BY id");
    s.bind(1, *todo_id);
    Json rows = Json::array();
    while (s.step()) rows.push_back(attachment_record(call.ctx.db, s.integer(0)));
    send_json(call.req, call.res, 200, rows);
}

void read_one(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto todo_id = attachment_task(call, *id);
    if (!todo_id || !task_allows(call, *todo_id, false)) return;
    send_json(call.req, call.res, 200, attachment_record(call.ctx.db, *id));
}

std::string content_disposition(const std::string& name) {
    std::string fallback;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        // A quote or backslash would break the quoted string, and bytes outside printable ASCII do
        // not belong in it. Each such byte becomes one underscore, so "é.txt" turns into "__.txt".
        fallback += (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') ? '_' : c;
    }
    // The second form carries the exact name in percent-encoded UTF-8, and clients that know it
    // prefer it to the fallback.
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + percent_encode(name);
}

void download(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto todo_id = attachment_task(call, *id);
    if (!todo_id || !task_allows(call, *todo_id, false)) return;
    auto s = call.ctx.db.prepare("SELECT name, content FROM attachments WHERE id = ?1");
    s.bind(1, *id);
    s.step();
    call.res.status = 200;
    call.res.set_header("Content-Disposition", content_disposition(s.text(0)));
    // The generic type, with the attachment disposition, makes a browser save the file instead of
    // showing it.
    call.res.set_content(s.text(1), "application/octet-stream");
}

void remove(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto todo_id = attachment_task(call, *id);
    if (!todo_id || !task_allows(call, *todo_id, true)) return;
    auto s = call.ctx.db.prepare("DELETE FROM attachments WHERE id = ?1");
    s.bind(1, *id).run();
    send_no_content(call.res);
}

void storage(ApiCall& call) {
    // A missing id and a malformed one both end as an empty optional and get the same field error.
    auto todo_id = call.req.has_param("todo") ? parse_id(call.req.get_param_value("todo")) : std::nullopt;
    if (!todo_id) {
        send_field_errors(call.res, {{"todo", {"Name the task by its id."}}});
        return;
    }
    if (!task_allows(call, *todo_id, false)) return;
    auto& db = call.ctx.db;
    auto owner = load_account(db, *todo_owner(db, *todo_id));
    std::int64_t used = used_bytes(db, owner->id);
    // Usage can be above the quota, for instance after the quota is lowered: 120 used of 100 shows
    // 0 free, not -20.
    std::int64_t free = std::max<std::int64_t>(0, owner->quota_bytes - used);
    send_json(call.req, call.res, 200,
              Json{{"used", used},
                   {"quota", owner->quota_bytes},
                   {"free", free},
                   {"used_label", size_label(used)},
                   {"quota_label", size_label(owner->quota_bytes)},
                   {"free_label", size_label(free)}});
}

}  // namespace

void add_attachment_routes(httplib::Server& server, ApiContext& ctx) {
    server.Post(R"(/api/todos/([^/]+)/attachments/?)", authenticated(ctx, upload));
    server.Get(R"(/api/todos/([^/]+)/attachments/?)", authenticated(ctx, list_for_task));
    // Must be registered before the single-attachment GET below: the server tries patterns in
    // order, and that one would take "storage" for an id.
    server.Get("/api/attachments/storage/?", authenticated(ctx, storage));
    server.Get(R"(/api/attachments/([^/]+)/download/?)", authenticated(ctx, download));
    server.Get(R"(/api/attachments/([^/]+)/?)", authenticated(ctx, read_one));
    server.Delete(R"(/api/attachments/([^/]+)/?)", authenticated(ctx, remove));
}

}  // namespace devservice
