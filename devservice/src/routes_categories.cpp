// Groups: the paginated list, and creating, changing and deleting one group
// (conditionally, with If-Match).
#include "records.h"
#include "routes.h"
#include "validation.h"

namespace devservice {
namespace {

constexpr const char* default_colour = "#0f766e";

// A parent must be one of the group owner's groups that the account may edit,
// and never the group itself or one of its subgroups.
void check_parent(Database& db, const Account& me, std::int64_t owner_id, std::optional<std::int64_t> self,
                  std::int64_t parent, FieldErrors& errors) {
    auto owner = category_owner(db, parent);
    // A parent that does not exist, has another owner or cannot be edited gets one message, so the
    // reply does not tell which it was.
    if (!owner || *owner != owner_id || !can_write(category_access(db, me, parent))) {
        errors["parent"].push_back("Choose a group you can edit.");
        return;
    }
    // Without this the tree could close into a loop: if B lies in A, moving A into B would cut
    // both off from the top level. A group being created has no subgroups yet, so it passes no
    // `self`.
    if (self && category_subtree(db, *self).count(parent)) {
        errors["parent"].push_back("A group cannot be placed inside itself or one of its subgroups.");
    }
}

void list_categories(ApiCall& call) {
    auto& db = call.ctx.db;
    send_page(call, visible_category_ids(db, call.me),
              [&](std::int64_t id) { return category_record(db, call.me, id); });
}

void create_category(ApiCall& call) {
    auto body = request_object(call);
    if (!body) return;
    auto& db = call.ctx.db;
    FieldErrors errors;
    CategoryChanges changes = read_category_changes(*body, true, errors);
    std::int64_t owner_id = call.me.id;
    // The parent is an optional inside an optional: the outer one is empty when the field was not
    // sent, the inner one when it was sent as null. For a new group both mean the top level.
    std::optional<std::int64_t> parent = changes.parent.value_or(std::nullopt);
    if (parent) {
        // A subgroup of a shared group belongs to that group's owner.
        if (auto owner = category_owner(db, *parent)) owner_id = *owner;
        // If the parent does not exist, owner_id is still the caller's, and this check records the
        // error that stops the insert.
        check_parent(db, call.me, owner_id, std::nullopt, *parent, errors);
    }
    if (!errors.empty()) {
        send_field_errors(call.res, errors);
        return;
    }
    auto s = db.prepare("INSERT INTO categories (owner_id, name, color, parent) VALUES (?1, ?2, ?3, ?4)");
    // The name is read without a check, so read_category_changes must report a missing name as an
    // error when its second argument is true.
    s.bind(1, owner_id).bind(2, *changes.name).bind(3, changes.color.value_or(default_colour)).bind(4, parent);
    s.run();
    send_json(call.req, call.res, 201, category_record(db, call.me, db.last_insert_id()));
}

void read_category(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    if (!can_read(category_access(call.ctx.db, call.me, *id))) {
        send_detail(call.res, 404, "Not found.");
        return;
    }
    send_json(call.req, call.res, 200, category_record(call.ctx.db, call.me, *id));
}

void change_category(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto& db = call.ctx.db;
    Access access = category_access(db, call.me, *id);
    if (!permitted(call, access, Access::write, "You do not have permission to change this group.")) return;
    // The precondition is tested against the record as this account sees it, the same form the
    // replies carry, and before the body is read or anything is written.
    if (!precondition_holds(call, category_record(db, call.me, *id))) return;
    auto body = request_object(call);
    if (!body) return;
    FieldErrors errors;
    CategoryChanges changes = read_category_changes(*body, false, errors);
    auto current = db.prepare("SELECT owner_id, parent FROM categories WHERE id = ?1");
    current.bind(1, *id);
    current.step();
    std::int64_t owner_id = current.integer(0);
    // Parents as ids, 0 for none. A parent this account cannot see reads as none, as its records show it.
    std::int64_t shown_parent = 0;
    if (!current.is_null(1) && can_read(category_access(db, call.me, current.integer(1)))) {
        shown_parent = current.integer(1);
    }
    // A parent that was not sent counts as the one shown, so it is no move. If the real parent is
    // 7 but hidden from this account, it shows as 0; sending null then also gives 0, nothing
    // moves, and 7 stays in place.
    std::int64_t wanted_parent = changes.parent ? changes.parent->value_or(0) : shown_parent;
    bool moves = wanted_parent != shown_parent;
    // Write access is enough to rename or recolour, but moving takes ownership. Sending back the
    // parent already shown is no move, so an editor may return the whole record.
    if (moves && access != Access::owner) {
        send_detail(call.res, 403, "Only the group's owner can move it.");
        return;
    }
    // Moving to the top level names no parent, so there is nothing to check.
    if (moves && wanted_parent != 0) check_parent(db, call.me, owner_id, *id, wanted_parent, errors);
    if (!errors.empty()) {
        send_field_errors(call.res, errors);
        return;
    }
    auto s = db.prepare(R"sql(
UPDATE categories SET name = COALESCE(?2, name), color = COALESCE(?3, color),
                      parent = CASE WHEN ?4 THEN ?5 ELSE parent END
 WHERE id = ?1)sql");
    // Fields that were not sent are bound as NULL, and COALESCE then keeps the stored value.
    s.bind(1, *id).bind(2, changes.name).bind(3, changes.color);
    // The parent needs a flag of its own, because NULL is a real new value here: COALESCE could
    // not tell "move to the top level" from "leave it alone". Without a move ?5 is ignored.
    s.bind(4, moves).bind(5, changes.parent.value_or(std::nullopt)).run();
    send_json(call.req, call.res, 200, category_record(db, call.me, *id));
}

void delete_category(ApiCall& call) {
    auto id = path_id(call);
    if (!id) return;
    auto& db = call.ctx.db;
    if (!permitted(call, category_access(db, call.me, *id), Access::owner, "Only the group's owner can delete it.")) return;
    if (!precondition_holds(call, category_record(db, call.me, *id))) return;
    // The three statements take effect together, so a failure halfway cannot leave subgroups
    // lifted or tasks ungrouped while the group remains. References are cleared before the delete,
    // so at no step does a row name a group that is gone.
    Transaction tx(db);
    // Subgroups move to the top level; tasks stay, ungrouped.
    auto lift = db.prepare("UPDATE categories SET parent = NULL WHERE parent = ?1");
    lift.bind(1, *id).run();
    auto ungroup = db.prepare("UPDATE todos SET category = NULL WHERE category = ?1");
    ungroup.bind(1, *id).run();
    auto remove = db.prepare("DELETE FROM categories WHERE id = ?1");
    remove.bind(1, *id).run();
    tx.commit();
    send_no_content(call.res);
}

}  // namespace

void add_category_routes(httplib::Server& server, ApiContext& ctx) {
    server.Get("/api/categories/?", authenticated(ctx, list_categories));
    server.Post("/api/categories/?", authenticated(ctx, create_category));
    server.Get(R"(/api/categories/([^/]+)/?)", authenticated(ctx, read_category));
    server.Patch(R"(/api/categories/([^/]+)/?)", authenticated(ctx, change_category));
    // PUT shares the PATCH handler, so fields left out of a PUT keep their values too.
    server.Put(R"(/api/categories/([^/]+)/?)", authenticated(ctx, change_category));
    server.Delete(R"(/api/categories/([^/]+)/?)", authenticated(ctx, delete_category));
}

}  // namespace devservice
