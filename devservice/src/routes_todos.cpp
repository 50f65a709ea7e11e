// Tasks: the paginated list, and creating, reading, changing and deleting one task.
#include "auto_complete.h"
#include "records.h"
#include "routes.h"
#include "todo_store.h"

namespace devservice {
namespace {

// Reduces the caller's visible tasks to a list of ids, then hands send_page that list and a
// callback that builds one record. A missing scope counts as all; an unknown one gets a field
// error.
void list_todos(ApiCall& call) {
    std::string scope = call.req.has_param("scope") ? call.req.get_param_value("scope") : "all";
    if (scope != "all" && scope != "own" && scope != "shared") {
        send_field_errors(call.res, {{"scope", {"Choose all, own or shared."}}});
        return;
    }
    auto& db = call.ctx.db;
    std::vector<std::int64_t> ids;
    for (auto id : visible_todo_ids(db, call.me)) {
        // Compares two yes/no answers: with scope shared, the caller's own task gives true ==
        // false and is dropped, another owner's gives false == false and stays.
        if (scope == "all" || (todo_owner(db, id) == call.me.id) == (scope == "own")) ids.push_back(id);
    }
    send_page(call, ids, [&](std::int64_t id) { return todo_record(db, call.me, id); });
}

// Problems from reading the fields and from the group check collect in one errors object, so they
// go back together and before anything is written.
void create_todo(ApiCall& call) {
    auto body = request_object(call);
    if (!body) return;
    auto& db = call.ctx.db;
    FieldErrors errors;
    TodoChanges changes = read_todo_changes(*body, true, errors);
    // A task created in a shared group belongs to the group's owner, like the rest of the group.
    std::int64_t owner_id = call.me.id;
    // The outer optional is empty when no group change was read, the inner one when the group is
    // none; both must hold a value before the double dereference.
    if (changes.category && *changes.category) {
        if (auto owner = category_owner(db, **changes.category)) owner_id = *owner;
    }
    check_task_group(db, call.me, owner_id, std::nullopt, changes.category, errors);
    if (!errors.empty()) {
        send_field_errors(call.res, errors);
        return;
    }
    Transaction tx(db);
    std::int64_t id = insert_todo(db, owner_id, changes);
    // Runs after the insert and inside its transaction, so the record read below already shows
    // whatever this pass changed.
    complete_past_deadlines(db, call.ctx.clock.now_ms());
    tx.commit();
    send_json(call.req, call.res, 201, todo_record(db, call.me, id));
}

// An unreadable task gets 404 rather than a permission error, so the reply does not reveal that it
// exists.
void read_todo(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    if (!can_read(todo_access(call.ctx.db, call.me, *id))) {
        send_detail(call.res, 404, "Not found.");
        return;
    }
    send_json(call.req, call.res, 200, todo_record(call.ctx.db, call.me, *id));
}

// Serves both PATCH and PUT. Permission is checked before the body is read.
void change_todo(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto& db = call.ctx.db;
    if (!permitted(call, todo_access(db, call.me, *id), Access::write, "You do not have permission to change this task.")) return;
    auto body = request_object(call);
    if (!body) return;
    FieldErrors errors;
    TodoChanges changes = read_todo_changes(*body, false, errors);
    auto s = db.prepare("SELECT owner_id, category FROM todos WHERE id = ?1");
    s.bind(1, *id);
    s.step();
    // Checks against the stored owner, since the caller may be someone else with write access.
    check_task_group(db, call.me, s.integer(0), s.optional_integer(1), changes.category, errors);
    if (!errors.empty()) {
        send_field_errors(call.res, errors);
        return;
    }
    Transaction tx(db);
    update_todo(db, *id, changes);
    complete_past_deadlines(db, call.ctx.clock.now_ms());
    tx.commit();
    send_json(call.req, call.res, 200, todo_record(db, call.me, *id));
}

// Reminders, shares, public links and attachments go with the row through ON DELETE CASCADE.
void delete_todo(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto& db = call.ctx.db;
    if (!permitted(call, todo_access(db, call.me, *id), Access::write, "You do not have permission to delete this task.")) return;
    auto s = db.prepare("DELETE FROM todos WHERE id = ?1");
    s.bind(1, *id).run();
    send_no_content(call.res);
}

}  // namespace

// The id pattern takes one path segment of any characters, so path_id has to deal with ids that
// are not numbers.
void add_todo_routes(httplib::Server& server, ApiContext& ctx) {
    server.Get("/api/todos/?", authenticated(ctx, list_todos));
    server.Post("/api/todos/?", authenticated(ctx, create_todo));
    server.Get(R"(/api/todos/([^/]+)/?)", authenticated(ctx, read_todo));
    server.Patch(R"(/api/todos/([^/]+)/?)", authenticated(ctx, change_todo));
    server.Put(R"(/api/todos/([^/]+)/?)", authenticated(ctx, change_todo));
    server.Delete(R"(/api/todos/([^/]+)/?)", authenticated(ctx, delete_todo));
}

}  // namespace devservice
