// Groups over real HTTP: nesting rules, rights and deletion.
#include "fixture.h"

namespace devservice::testing {
namespace {

// Signs in as the account alex before each test and builds group addresses from ids looked up by
// name. The expected names and rights rely on groups that are already there when a test starts.
class CategoriesTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        token_ = sign_in(alex);
    }
    std::string path(const std::string& name) { return "/api/categories/" + std::to_string(category_id(name)) + "/"; }
    std::string token_;
};

TEST_F(CategoriesTest, ListShowsOwnAndSharedGroupsWithTheirAccess) {
    auto reply = get("/api/categories/", token_);
    ASSERT_EQ(reply.status, 200);
    std::map<std::string, nlohmann::json> by_name;
    // Keyed by name, the checks do not depend on the order of the rows, and a missing group fails
    // at the lookup.
    for (const auto& row : reply.body.at("results")) by_name[row.at("name")] = row;
    EXPECT_EQ(by_name.at("Website launch").at("parent"), category_id("Projects"));
    EXPECT_EQ(by_name.at("Team roadmap").at("access"), "write");
    EXPECT_EQ(by_name.at("First quarter").at("access"), "write");
    EXPECT_EQ(by_name.at("Book club").at("access"), "read");
    EXPECT_EQ(by_name.at("Book club").at("owner_name"), "Sam Rivera");
    EXPECT_TRUE(by_name.at("Home").at("is_shared"));
    EXPECT_EQ(by_name.count("Garden"), 0u) << "an invitation not yet accepted grants nothing";
}

TEST_F(CategoriesTest, AGroupCannotBecomeItsOwnAncestor) {
    // Covers the group itself, a subgroup and one a level further down, since a loop can close at
    // any depth.
    for (const char* name : {"Work", "Projects", "Website launch"}) {
        auto reply = send("PATCH", path("Work"), token_, {{"parent", category_id(name)}});
        EXPECT_EQ(reply.status, 400) << name;
        EXPECT_EQ(reply.body.at("parent")[0], "A group cannot be placed inside itself or one of its subgroups.");
    }
    auto moved = send("PATCH", path("Website launch"), token_, {{"parent", nullptr}});
    EXPECT_TRUE(moved.body.at("parent").is_null());
    // This account can read the group but not write to it, and as a new parent it is refused with
    // 400, not 403.
    EXPECT_EQ(send("PATCH", path("Website launch"), token_, {{"parent", category_id("Book club")}}).status, 400);
}

TEST_F(CategoriesTest, CreateValidatesAndDefaultsTheColour) {
    // Spaces around the name are trimmed, and the colour left out here is filled in by the
    // service.
    auto made = send("POST", "/api/categories/", token_, {{"name", " Reading "}, {"parent", category_id("Home")}});
    ASSERT_EQ(made.status, 201);
    EXPECT_EQ(made.body.at("name"), "Reading");
    EXPECT_EQ(made.body.at("color"), "#0f766e");
    // Both fields are wrong at once, and the reply must report both and not stop at the first.
    auto bad = send("POST", "/api/categories/", token_, {{"name", std::string(61, 'x')}, {"color", "red"}});
    ASSERT_EQ(bad.status, 400);
    EXPECT_TRUE(bad.body.contains("name"));
    EXPECT_TRUE(bad.body.contains("color"));
}

TEST_F(CategoriesTest, DeletingMovesSubgroupsUpAndUngroupsTasks) {
    // The id is looked up first; the task must outlive its group, with its grouping cleared.
    std::int64_t report = todo_id("Prepare the quarterly report");
    ASSERT_EQ(send("DELETE", path("Work"), token_).status, 204);
    auto projects = get(path("Projects"), token_);
    EXPECT_TRUE(projects.body.at("parent").is_null());
    auto task = get("/api/todos/" + std::to_string(report) + "/", token_);
    ASSERT_EQ(task.status, 200);
    EXPECT_TRUE(task.body.at("category").is_null());
    EXPECT_TRUE(task.body.at("category_name").is_null());
}

TEST_F(CategoriesTest, RightsFollowTheAccessOfTheGroup) {
    // Write access: rename yes, move or delete no.
    std::string roadmap = path("Team roadmap");
    // The address was built from the id beforehand, so it still works for the delete after this
    // rename.
    EXPECT_EQ(send("PATCH", roadmap, token_, {{"name", "Roadmap"}}).status, 200);
    EXPECT_EQ(send("PATCH", path("First quarter"), token_, {{"parent", nullptr}}).status, 403);
    auto refused = send("DELETE", roadmap, token_);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body.at("detail"), "Only the group's owner can delete it.");
    // Read access: nothing.
    EXPECT_EQ(send("PATCH", path("Book club"), token_, {{"name", "Mine"}}).status, 403);
    // No access: not even its existence.
    EXPECT_EQ(get(path("Garden"), token_).status, 404);
    EXPECT_EQ(send("DELETE", path("Garden"), token_).status, 404);
}

TEST_F(CategoriesTest, AParentHiddenFromASharerReadsAsNoneAndStaysPut) {
    std::string launch = path("Website launch");
    auto shared = send("POST", "/api/shares/", token_,
                       {{"category", category_id("Website launch")}, {"email", "sam@example.com"}, {"access", "write"}});
    ASSERT_EQ(shared.status, 201);
    std::string sam_token = sign_in(sam);
    auto invitations = get("/api/invitations/", sam_token);
    // A share takes effect once accepted, so the second account accepts every invitation listed,
    // without picking out the new one.
    for (const auto& row : invitations.body.at("results")) {
        send("POST", "/api/invitations/" + std::to_string(row.at("id").get<std::int64_t>()) + "/accept/", sam_token);
    }
    auto seen = get(launch, sam_token);
    ASSERT_EQ(seen.status, 200);
    EXPECT_TRUE(seen.body.at("parent").is_null());
    // Saving the record as shown renames it without moving it.
    auto saved = send("PATCH", launch, sam_token, {{"name", "Launch"}, {"color", "#123456"}, {"parent", nullptr}});
    // The same null from the owner moves a group to the top level; here it only echoes what this
    // user was shown, so the parent must stay.
    EXPECT_EQ(saved.status, 200);
    // Read with the owner's token, because the sharer could see null whether or not the group
    // moved.
    EXPECT_EQ(get(launch, token_).body.at("parent"), category_id("Projects"));
}

}  // namespace
}  // namespace devservice::testing
