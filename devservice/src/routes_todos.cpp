// Tasks: the paginated list and its delta since a change marker, and creating,
// reading, changing and deleting one task (conditionally, with If-Match).
#include "auto_complete.h"
#include "records.h"
#include "routes.h"
#include "sync_marker.h"
#include "task_delta.h"
#include "todo_store.h"

namespace devservice {
namespace {

// Every visible task's id, and the records of those that changed after the marker.
void send_task_delta(ApiCall& call, const std::vector<VisibleTodo>& tasks) {
    auto& db = call.ctx.db;
    auto since = known_revision(db, call.req.get_param_value("changed_since"));
    // Without a usable starting revision no correct delta can be built, so the client is told to
    // start over with a full read.
    if (!since) {
        send_detail(call.res, 410, "Those changes are no longer kept. Read the whole list.");
        return;
    }
    ChangedSince changed = changes_after(db, *since);
    // The group tree is loaded just when some group changed, as changed_tasks needs it to relate
    // such a change to the tasks below that group.
    GroupParents parents = changed.categories.empty() ? GroupParents{} : group_parents(db);
    // The full id list is how a client learns of removals: a task it holds that is missing here
    // was deleted, is no longer shared with it, or lies outside the scope.
    Json ids = Json::array();
    for (const auto& task : tasks) ids.push_back(task.id);
    Json results = Json::array();
    for (auto id : changed_tasks(tasks, changed, parents)) results.push_back(todo_record(db, call.me, id));
    // The delta is not split into pages, so next and previous are null. The count is that of the
    // visible tasks, not of the results: with 40 visible and 3 changed it is 40.
    send_json(call.req, call.res, 200,
              Json{{"ids", ids}, {"results", results}, {"count", tasks.size()}, {"next", nullptr}, {"previous", nullptr}});
}

void list_todos(ApiCall& call) {
    std::string scope = call.req.has_param("scope") ? call.req.get_param_value("scope") : "all";
    if (scope != "all" && scope != "own" && scope != "shared") {
        send_field_errors(call.res, {{"scope", {"Choose all, own or shared."}}});
        return;
    }
    auto& db = call.ctx.db;
    std::vector<VisibleTodo> tasks = visible_todos(db, call.me);
    if (scope != "all") {
        // Erases where the two tests disagree. For "own", a task of the caller gives true != true
        // and stays, while for "shared" it gives true != false and goes.
        std::erase_if(tasks, [&](const VisibleTodo& task) { return (task.owner_id == call.me.id) != (scope == "own"); });
    }
    // Comes after the scope filter, so that the ids in a delta cover the same scope as the full
    // list.
    if (call.req.has_param("changed_since")) {
        send_task_delta(call, tasks);
        return;
    }
    std::vector<std::int64_t> ids;
    ids.reserve(tasks.size());
    for (const auto& task : tasks) ids.push_back(task.id);
    send_page(call, ids, [&](std::int64_t id) { return todo_record(db, call.me, id); });
}

void create_todo(ApiCall& call) {
    auto body = request_object(call);
    if (!body) return;
    auto& db = call.ctx.db;
    FieldErrors errors;
    TodoChanges changes = read_todo_changes(*body, true, errors);
    // A task created in a shared group belongs to the group's owner, like the rest of the group.
    std::int64_t owner_id = call.me.id;
    // The category is an optional inside an optional: the outer one tells whether a change was
    // given, the inner one whether it names a group. Both must hold before the id is read.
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
    // Runs inside the same transaction and before the record is built, so the reply already shows
    // a task that this step completed.
    complete_past_deadlines(db, call.ctx.clock.now_ms());
    tx.commit();
    send_json(call.req, call.res, 201, todo_record(db, call.me, id));
}

void read_todo(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    if (!can_read(todo_access(call.ctx.db, call.me, *id))) {
        send_detail(call.res, 404, "Not found.");
        return;
    }
    send_json(call.req, call.res, 200, todo_record(call.ctx.db, call.me, *id));
}

// Serves both PATCH and PUT. Permission is checked first, then the If-Match condition against the
// record as it now stands, and the body is read last.
void change_todo(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto& db = call.ctx.db;
    if (!permitted(call, todo_access(db, call.me, *id), Access::write, "You do not have permission to change this task.")) return;
    if (!precondition_holds(call, todo_record(db, call.me, *id))) return;
    auto body = request_object(call);
    if (!body) return;
    FieldErrors errors;
    TodoChanges changes = read_todo_changes(*body, false, errors);
    auto s = db.prepare("SELECT owner_id, category FROM todos WHERE id = ?1");
    s.bind(1, *id);
    s.step();
    // The owner comes from the stored row, not from the caller, because someone with write access
    // through a share may be the one making the change.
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

void delete_todo(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto& db = call.ctx.db;
    if (!permitted(call, todo_access(db, call.me, *id), Access::write, "You do not have permission to delete this task.")) return;
    if (!precondition_holds(call, todo_record(db, call.me, *id))) return;
    // The schema's cascades remove the task's reminders, attachments, shares and public links with
    // it.
    auto s = db.prepare("DELETE FROM todos WHERE id = ?1");
    s.bind(1, *id).run();
    send_no_content(call.res);
}

}  // namespace

void add_todo_routes(httplib::Server& server, ApiContext& ctx) {
    server.Get("/api/todos/?", authenticated(ctx, list_todos));
    server.Post("/api/todos/?", authenticated(ctx, create_todo));
    server.Get(R"(/api/todos/([^/]+)/?)", authenticated(ctx, read_todo));
    server.Patch(R"(/api/todos/([^/]+)/?)", authenticated(ctx, change_todo));
    server.Put(R"(/api/todos/([^/]+)/?)", authenticated(ctx, change_todo));
    server.Delete(R"(/api/todos/([^/]+)/?)", authenticated(ctx, delete_todo));
}

}  // namespace devservice
