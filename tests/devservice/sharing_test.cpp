// Sharing between the two demo accounts over real HTTP: access rules, the
// share -> invitation -> accept road, and public links.
#include "fixture.h"

namespace devservice::testing {
namespace {

// Each test signs in both demo accounts, sends requests under one token or the other, and checks
// the status codes and JSON that come back. Tasks and groups are found by title or name and
// addressed by id, so a test can rename a task and still reach it. The steps inside a test build
// on each other: a share has to be accepted before access is checked, and a link is rotated before
// its old address is tried.
class SharingTest : public ServiceTest {
protected:
    void SetUp() override {
        // GoogleTest calls only this override, so the base SetUp has to be called by hand, and
        // before the first sign_in.
        ServiceTest::SetUp();
        alex_ = sign_in(alex);
        sam_ = sign_in(sam);
    }
    std::string todo_path(const std::string& title) { return "/api/todos/" + std::to_string(todo_id(title)) + "/"; }
    bool sees_task(const std::string& token, std::int64_t id) {
        // Reads a single reply and does not follow its next address, so false means only that the
        // task is not on that page. An error reply without results makes at() throw, which fails
        // the test.
        auto reply = get("/api/todos/?scope=all", token);
        for (const auto& row : reply.body.at("results")) {
            if (row.at("id") == id) return true;
        }
        return false;
    }
    std::string alex_;
    std::string sam_;
};

TEST_F(SharingTest, AccessRulesBetweenTheTwoAccounts) {
    struct Case {
        const char* title;
        int read;
        int patch;
        int remove;
    };
    // Alex's view of Sam's tasks: a group shared with write access, one shared read-only,
    // a task shared read-only, and tasks behind invitations not yet accepted.
    const Case cases[] = {
        {"Collect feedback from support", 200, 200, 204},
        {"Estimate the search rewrite", 200, 200, 204},
        {"Choose next month's book", 200, 403, 403},
        {"Lend Alex the projector", 200, 403, 403},
        {"Prune the roses", 404, 404, 404},
        {"Plan the summer trip", 404, 404, 404},
    };
    // The order of the three requests matters. The path is built from the id before PATCH changes
    // the title, and DELETE comes last because a successful one would turn the other answers into
    // 404. A task Alex can read but not write gives 200, 403, 403; one he cannot see gives 404 to
    // all three.
    for (const auto& c : cases) {
        std::string path = todo_path(c.title);
        EXPECT_EQ(get(path, alex_).status, c.read) << c.title;
        EXPECT_EQ(send("PATCH", path, alex_, {{"title", "Changed"}}).status, c.patch) << c.title;
        EXPECT_EQ(send("DELETE", path, alex_).status, c.remove) << c.title;
    }
    // Only owners see or manage sharing.
    std::string roadmap = std::to_string(category_id("Team roadmap"));
    EXPECT_EQ(get("/api/shares/?category=" + roadmap, alex_).status, 403);
    // The same address answers 200 for Sam, so the 403 above depends on who asks and not on the
    // query.
    EXPECT_EQ(get("/api/shares/?category=" + roadmap, sam_).status, 200);
    EXPECT_EQ(send("POST", "/api/public-links/", alex_, {{"category", std::stoll(roadmap)}}).status, 403);
    // Sam cannot see this task at all, so he gets 404 where Alex got 403 for a group.
    EXPECT_EQ(get("/api/shares/?todo=" + std::to_string(todo_id("Renew passport")), sam_).status, 404);
}

TEST_F(SharingTest, TaskCreatedInASharedGroupBelongsToItsOwner) {
    auto made = send("POST", "/api/todos/", alex_, {{"title", "Add to roadmap"}, {"category", category_id("First quarter")}});
    ASSERT_EQ(made.status, 201) << made.text;
    // Alex creates the task, yet the reply describes it as Sam's: the owner follows from the
    // group, and the creator gets only write access.
    EXPECT_EQ(made.body.at("access"), "write");
    EXPECT_EQ(made.body.at("owner_name"), "Sam Rivera");
    EXPECT_TRUE(sees_task(sam_, made.body.at("id")));
    // Moving it out of Sam's tree is not Alex's call.
    auto out = send("PATCH", "/api/todos/" + std::to_string(made.body.at("id").get<std::int64_t>()) + "/", alex_,
                    {{"category", category_id("Home")}});
    // The answer is 400 and not 403 because Alex may edit the task; it is the category value that
    // is refused.
    EXPECT_EQ(out.status, 400);
}

TEST_F(SharingTest, ShareBecomesAnInvitationThatGrantsAccessOnceAccepted) {
    std::int64_t task = todo_id("Renew passport");
    // The address carries spaces and capitals on purpose. It must still match Sam's account, as
    // the person field in the reply shows.
    auto shared = send("POST", "/api/shares/", alex_, {{"todo", task}, {"email", " SAM@example.com "}, {"access", "read"}});
    ASSERT_EQ(shared.status, 201) << shared.text;
    EXPECT_EQ(shared.body.at("status"), "waiting");
    EXPECT_EQ(shared.body.at("person"), "Sam Rivera");
    std::string invite_url = shared.body.at("invite_url");
    // rfind with position 0 can match only at the start, so a result of 0 means the address begins
    // with this prefix.
    EXPECT_EQ(invite_url.rfind(base_ + "/invitations/", 0), 0u);
    // The address is absolute while the client takes a path, so the length of base_ is cut off the
    // front. No token is sent: the invitation page opens without one.
    EXPECT_EQ(client().Get(invite_url.substr(base_.size()))->status, 200);
    // Sharing alone grants nothing; the task stays hidden until the invitation is accepted.
    EXPECT_FALSE(sees_task(sam_, task));

    // Spelled plainly this time, and still counted as the same person as the share above.
    auto duplicate = send("POST", "/api/shares/", alex_, {{"todo", task}, {"email", "sam@example.com"}});
    EXPECT_EQ(duplicate.status, 400);
    auto self = send("POST", "/api/shares/", alex_, {{"todo", task}, {"email", "alex@example.com"}});
    EXPECT_EQ(self.status, 400);
    auto bad = send("POST", "/api/shares/", alex_, {{"todo", task}, {"email", "not an address"}, {"access", "admin"}});
    // Both faults must appear in one reply, so checking may not stop at the first bad field.
    EXPECT_TRUE(bad.body.contains("email") && bad.body.contains("access"));

    // Zero stands for not found, and the ASSERT after the loop ends the test before a request goes
    // out for an invitation that is not there.
    std::int64_t invitation = 0;
    auto invitations = get("/api/invitations/", sam_);
    for (const auto& row : invitations.body.at("results")) {
        if (row.at("target_name") == "Renew passport") invitation = row.at("id");
    }
    ASSERT_NE(invitation, 0);
    // Alex tries before Sam accepts, while the invitation is still open, so the 404 can only come
    // from his not being the one invited.
    EXPECT_EQ(send("POST", "/api/invitations/" + std::to_string(invitation) + "/accept/", alex_).status, 404);
    EXPECT_EQ(send("POST", "/api/invitations/" + std::to_string(invitation) + "/accept/", sam_).status, 204);
    EXPECT_TRUE(sees_task(sam_, task));
    std::string path = "/api/todos/" + std::to_string(task) + "/";
    EXPECT_EQ(get(path, sam_).body.at("access"), "read");
    EXPECT_EQ(send("PATCH", path, sam_, {{"title", "x"}}).status, 403);

    // The owner changes the access, then removes it: both at once.
    std::string share_path = "/api/shares/" + std::to_string(shared.body.at("id").get<std::int64_t>()) + "/";
    EXPECT_EQ(send("PATCH", share_path, alex_, {{"access", "write"}}).status, 200);
    // The same request was refused with 403 a few steps earlier. Sam's token has not changed, so
    // access is looked up on each request and not fixed at sign-in.
    EXPECT_EQ(send("PATCH", path, sam_, {{"title", "Renew both passports"}}).status, 200);
    // This has to run while the share still exists; after the DELETE it could no longer show that
    // write access to a task gives no say over its sharing.
    EXPECT_EQ(send("PATCH", share_path, sam_, {{"access", "read"}}).status, 403);
    EXPECT_EQ(send("DELETE", share_path, alex_).status, 204);
    EXPECT_EQ(get(path, sam_).status, 404);
}

TEST_F(SharingTest, DecliningRemovesTheInvitation) {
    // auto copies the array out of the temporary reply. A reference would dangle once this
    // statement ends.
    auto invitations = get("/api/invitations/", alex_).body.at("results");
    ASSERT_EQ(invitations.size(), 2u);
    std::string garden = std::to_string(category_id("Garden"));
    std::int64_t id = 0;
    for (const auto& row : invitations) {
        if (row.at("target_name") == "Garden") {
            id = row.at("id");
            EXPECT_EQ(row.at("from_name"), "Sam Rivera");
            EXPECT_EQ(row.at("from_email"), "sam@example.com");
        }
    }
    EXPECT_EQ(send("POST", "/api/invitations/" + std::to_string(id) + "/decline/", alex_).status, 204);
    EXPECT_EQ(get("/api/invitations/", alex_).body.at("results").size(), 1u);
    // Declining also removes the share on Sam's side. This route answers with a bare array, so its
    // size is taken directly and not through results.
    EXPECT_EQ(get("/api/shares/?category=" + garden, sam_).body.size(), 0u);
    EXPECT_EQ(send("POST", "/api/invitations/" + std::to_string(id) + "/accept/", alex_).status, 404);
}

TEST_F(SharingTest, PublicLinkRotatesAndStops) {
    std::int64_t group = category_id("Errands");
    auto links = get("/api/public-links/?category=" + std::to_string(group), alex_);
    ASSERT_EQ(links.status, 200);
    // Stops here unless there is exactly one link, because the next lines index element 0.
    ASSERT_EQ(links.body.size(), 1u);
    std::string old_url = links.body[0].at("url");
    auto page = client().Get(old_url.substr(base_.size()));
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Pick up dry cleaning"), std::string::npos);
    EXPECT_EQ(page->body.find("Return library books"), std::string::npos) << "completed tasks are hidden";

    std::string link_path = "/api/public-links/" + std::to_string(links.body[0].at("id").get<std::int64_t>()) + "/";
    EXPECT_TRUE(send("PATCH", link_path, alex_, {{"show_completed", true}}).body.at("show_completed"));
    // The address already handed out shows the completed task now, so the setting is applied when
    // the page is read.
    EXPECT_NE(client().Get(old_url.substr(base_.size()))->body.find("Return library books"), std::string::npos);

    auto rotated = send("POST", link_path + "rotate/", alex_);
    ASSERT_EQ(rotated.status, 201);
    std::string new_url = rotated.body.at("url");
    EXPECT_NE(new_url, old_url);
    // The replacement link has to inherit show_completed, which was changed on the old one.
    EXPECT_TRUE(rotated.body.at("show_completed"));
    EXPECT_EQ(client().Get(old_url.substr(base_.size()))->status, 404);
    EXPECT_EQ(client().Get(new_url.substr(base_.size()))->status, 200);
    // link_path still holds the id of the replaced link, which cannot be rotated twice. The new
    // link has its own id, so new_path is built from the rotate reply.
    EXPECT_EQ(send("POST", link_path + "rotate/", alex_).status, 409);

    std::string new_path = "/api/public-links/" + std::to_string(rotated.body.at("id").get<std::int64_t>()) + "/";
    EXPECT_EQ(send("DELETE", new_path, alex_).status, 204);
    EXPECT_EQ(client().Get(new_url.substr(base_.size()))->status, 404);

    // Publishing a task, with markup in its title kept as text.
    auto made = send("POST", "/api/todos/", alex_, {{"title", "<script>alert(1)</script>"}});
    auto link = send("POST", "/api/public-links/", alex_, {{"todo", made.body.at("id")}});
    ASSERT_EQ(link.status, 201);
    auto task_page = client().Get(link.body.at("url").get<std::string>().substr(base_.size()));
    EXPECT_EQ(task_page->body.find("<script>"), std::string::npos);
    // Finding the escaped form proves the title is on the page; the check above would also pass if
    // the title were missing.
    EXPECT_NE(task_page->body.find("&lt;script&gt;"), std::string::npos);
}

}  // namespace
}  // namespace devservice::testing
