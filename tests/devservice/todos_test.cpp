// Tasks over real HTTP: pagination, writes, validation bodies, reminders and
// automatic completion.
#include "fixture.h"
#include "schema.h"
#include "time_rules.h"

#include <set>

namespace devservice::testing {
namespace {

// Drives the task routes with real requests and judges the status and body that come back. SetUp
// lowers the page size to 10 before the base SetUp runs, then signs in as alex, whose token the
// tests send along. Seeded rows are looked up by title, and where time matters a test moves clock_
// instead of waiting. The schema test stands apart: it skips the fixture and runs apply_schema on
// a database in memory.
class TodosTest : public ServiceTest {
protected:
    void SetUp() override {
        options_.page_size = 10;
        ServiceTest::SetUp();
        token_ = sign_in(alex);
    }
    std::string token_;
};

// Follows the service's own next links until one is null. The set of ids catches both ways paging
// can go wrong: a row served twice fails the insert, and a skipped row leaves the set smaller than
// count.
TEST_F(TodosTest, PagesFollowNextUntilEveryVisibleTaskIsRead) {
    std::string page = "/api/todos/?scope=all";
    std::set<std::int64_t> ids;
    int pages = 0;
    std::int64_t count = 0;
    while (!page.empty()) {
        auto reply = get(page, token_);
        ASSERT_EQ(reply.status, 200) << page;
        ++pages;
        count = reply.body.at("count");
        for (const auto& row : reply.body.at("results")) EXPECT_TRUE(ids.insert(row.at("id").get<std::int64_t>()).second);
        // Cleared first, so that a null next ends the loop.
        page.clear();
        if (!reply.body.at("next").is_null()) {
            std::string next = reply.body.at("next");
            // next is an absolute address while get takes a path, so the base is checked at
            // position 0 and then cut off.
            ASSERT_EQ(next.rfind(base_ + "/api/todos/?", 0), 0u) << next;
            // Without the scope, later pages would be cut from a different list than the first.
            EXPECT_NE(next.find("scope=all"), std::string::npos);
            page = next.substr(base_.size());
        }
    }
    EXPECT_EQ(static_cast<std::int64_t>(ids.size()), count);
    // Rounds up: 35 tasks need (35 + 9) / 10 = 4 pages, and 40 need 49 / 10 = 4 too, with no empty
    // page at the end.
    EXPECT_EQ(pages, static_cast<int>((count + 9) / 10));
    EXPECT_GE(count, 35);

    EXPECT_EQ(get("/api/todos/?scope=all&page=99", token_).status, 404);
    EXPECT_EQ(get("/api/todos/?page=0", token_).status, 404);
    EXPECT_EQ(get("/api/todos/?scope=everything", token_).body.at("scope").size(), 1u);
}

// Reads one task alex owns and one shared with alex, because the fields differ: owner_name is left
// out of one's own task.
TEST_F(TodosTest, RecordsCarryTheFieldsTheAppReads) {
    auto own = get("/api/todos/" + std::to_string(todo_id("Prepare the quarterly report")) + "/", token_);
    ASSERT_EQ(own.status, 200);
    EXPECT_EQ(own.body.at("access"), "owner");
    EXPECT_EQ(own.body.at("category_name"), "Work");
    EXPECT_EQ(own.body.at("category_color"), "#2563eb");
    EXPECT_FALSE(own.body.contains("owner_name"));
    EXPECT_EQ(own.body.at("attachments").size(), 2u);
    // Asserted, so that the test stops before it indexes an array that is too short.
    ASSERT_EQ(own.body.at("reminders").size(), 2u);
    EXPECT_EQ(own.body.at("reminders")[0].at("label"), "Due in 1 hour");

    auto shared = get("/api/todos/" + std::to_string(todo_id("Draft the roadmap for next quarter")) + "/", token_);
    EXPECT_EQ(shared.body.at("access"), "write");
    EXPECT_EQ(shared.body.at("owner_name"), "Sam Rivera");
    EXPECT_TRUE(shared.body.at("is_shared"));
}

TEST_F(TodosTest, CreatePatchAndDeleteATask) {
    auto made = send("POST", "/api/todos/", token_,
                     {{"title", "  Write tests  "}, {"notes", "All of them"}, {"category", category_id("Home")},
                      {"priority", 3}, {"due_date", "2030-05-01"}, {"due_time", "09:15"}, {"estimated_minutes", 45},
                      {"completed", false}, {"auto_complete", false},
                      {"reminder_times", {"2030-05-01T07:15:00.000Z", "2030-05-01T08:00:00.000Z"}}});
    ASSERT_EQ(made.status, 201) << made.text;
    EXPECT_EQ(made.body.at("title"), "Write tests");
    EXPECT_EQ(made.body.at("category_name"), "Home");
    EXPECT_EQ(made.body.at("estimated_minutes"), 45);
    ASSERT_EQ(made.body.at("reminders").size(), 2u);
    // The 08:00 reminder, which the patch below sends again.
    auto kept_id = made.body.at("reminders")[1].at("id");
    std::string path = "/api/todos/" + std::to_string(made.body.at("id").get<std::int64_t>()) + "/";

    // An unchanged reminder keeps its id; a removed one goes; fields not sent stay.
    auto changed = send("PATCH", path, token_,
                        {{"completed", true}, {"due_time", nullptr},
                         {"reminder_times", {"2030-05-01T08:00:00.000Z", "2030-04-30T08:00:00.000Z"}}});
    ASSERT_EQ(changed.status, 200) << changed.text;
    EXPECT_TRUE(changed.body.at("completed"));
    // An explicit null clears a field, unlike leaving the field out.
    EXPECT_TRUE(changed.body.at("due_time").is_null());
    EXPECT_EQ(changed.body.at("notes"), "All of them");
    ASSERT_EQ(changed.body.at("reminders").size(), 2u);
    // The patch sent the later time first, but reminders come back in order of time, so the kept
    // one is still at index 1.
    EXPECT_EQ(changed.body.at("reminders")[1].at("id"), kept_id);
    EXPECT_EQ(changed.body.at("reminders")[0].at("remind_at"), "2030-04-30T08:00:00.000Z");

    EXPECT_EQ(send("DELETE", path, token_).status, 204);
    EXPECT_EQ(get(path, token_).status, 404);
    // Repeating a delete is answered like any other missing task.
    EXPECT_EQ(send("DELETE", path, token_).status, 404);
}

// With a plain integer key SQLite may hand out the highest id again once its row is deleted. The
// test therefore deletes the newest rows and checks that the next ids still rise.
TEST_F(TodosTest, IdsOfDeletedTasksAndRemindersAreNeverGivenAgain) {
    // Uses EXPECT because ASSERT returns without a value, which a lambda that returns the body
    // cannot do.
    const auto create = [&] {
        auto made = send("POST", "/api/todos/", token_, {{"title", "Newest"}, {"reminder_times", {"2030-05-01T07:15:00.000Z"}}});
        EXPECT_EQ(made.status, 201) << made.text;
        return made.body;
    };
    const auto first = create();
    const std::string path = "/api/todos/" + std::to_string(first.at("id").get<std::int64_t>()) + "/";
    auto moved = send("PATCH", path, token_, {{"reminder_times", {"2030-05-02T07:15:00.000Z"}}});
    ASSERT_EQ(moved.status, 200) << moved.text;
    EXPECT_GT(moved.body.at("reminders")[0].at("id"), first.at("reminders")[0].at("id"));
    ASSERT_EQ(send("DELETE", path, token_).status, 204);
    const auto second = create();
    EXPECT_GT(second.at("id"), first.at("id"));
    // Compared with the moved reminder, which had the highest reminder id seen so far.
    EXPECT_GT(second.at("reminders")[0].at("id"), moved.body.at("reminders")[0].at("id"));
}

// Starts from a table whose plain key allows reuse and already holds rows, so the schema has to
// change it without losing them.
TEST(Schema, TablesOfAnEarlierBuildStopReusingIdsAndKeepTheirRows) {
    Database db(":memory:");
    db.exec("CREATE TABLE reminders (id INTEGER PRIMARY KEY, todo_id INTEGER NOT NULL, remind_at TEXT NOT NULL);"
            "INSERT INTO reminders VALUES (1, 7, 'a'), (2, 7, 'b');");
    apply_schema(db);
    // Applied twice, as a second run over a converted table must change nothing.
    apply_schema(db);
    // Row 2 has the highest id, so a plain key would give 2 to 'c'. The new row must get 3
    // instead.
    db.exec("DELETE FROM reminders WHERE id = 2; INSERT INTO reminders (todo_id, remind_at) VALUES (7, 'c');");
    auto rows = db.prepare("SELECT id, remind_at FROM reminders ORDER BY id");
    std::vector<std::pair<std::int64_t, std::string>> found;
    while (rows.step()) found.emplace_back(rows.integer(0), rows.text(1));
    EXPECT_EQ(found, (std::vector<std::pair<std::int64_t, std::string>>{{1, "a"}, {3, "c"}}));
}

TEST_F(TodosTest, RefusalsNameTheFaultyFields) {
    // Three fields are wrong at once, and the reply must name them all rather than stop at the
    // first.
    auto blank = send("POST", "/api/todos/", token_, {{"title", "   "}, {"priority", 5}, {"due_date", "31/12/2026"}});
    ASSERT_EQ(blank.status, 400);
    EXPECT_EQ(blank.body.at("title")[0], "This field may not be blank.");
    EXPECT_TRUE(blank.body.at("priority")[0].is_string());
    EXPECT_TRUE(blank.body.at("due_date")[0].is_string());

    auto foreign_group =
        send("POST", "/api/todos/", token_, {{"title", "Sneak in"}, {"category", category_id("Book club")}});
    ASSERT_EQ(foreign_group.status, 400);
    EXPECT_EQ(foreign_group.body.at("category")[0], "Choose a group you can edit.");

    // The first body breaks off before its value. The second is a complete object of 16
    // characters, then a NUL and four more: the length 21 keeps the part after the NUL, where a
    // plain C string would end.
    for (const std::string& malformed : {std::string(R"({"title": )"), std::string(R"({"title": "Cut"})" "\0junk", 21)}) {
        auto reply = client().Post("/api/todos/", httplib::Headers{{"Authorization", "Bearer " + token_}}, malformed,
                                   "application/json");
        ASSERT_EQ(reply->status, 400) << malformed;
        EXPECT_EQ(nlohmann::json::parse(reply->body).at("detail"), "The request body is not valid JSON.") << malformed;
    }
    // Valid JSON, but an array and not an object.
    EXPECT_EQ(send("POST", "/api/todos/", token_, nlohmann::json::array({1})).status, 400);

    // Numbers far outside what a whole number field holds.
    auto huge = client().Post("/api/todos/", httplib::Headers{{"Authorization", "Bearer " + token_}},
                              R"({"title": "Huge", "priority": 1e300, "estimated_minutes": -1e300, "category": 1e19})",
                              "application/json");
    ASSERT_EQ(huge->status, 400);
    auto fields = nlohmann::json::parse(huge->body);
    // 1e19 is above the signed 64-bit maximum of about 9.22e18, and 1e300 far above it. Converting
    // such a number to an integer without a range check is undefined in C++, so each field must be
    // refused by name.
    EXPECT_TRUE(fields.contains("priority") && fields.contains("estimated_minutes") && fields.contains("category"))
        << huge->body;
}

TEST_F(TodosTest, ATaskDueOnTheLastDayThereIsKeepsTheListReadable) {
    auto made = send("POST", "/api/todos/", token_,
                     {{"title", "Far away"}, {"due_date", "9999-12-31"}, {"auto_complete", true},
                      {"reminder_times", {"9999-12-31T00:00:00Z"}}});
    ASSERT_EQ(made.status, 201) << made.text;
    // Without a due time the task is due when its day ends, so a reminder at that day's midnight
    // comes a day ahead.
    EXPECT_EQ(made.body.at("reminders")[0].at("label"), "Due in 1 day");
    // The list is read as well as the task, since one date the service cannot handle would cost
    // the user every other task on the page.
    EXPECT_EQ(get("/api/todos/", token_).status, 200);
    EXPECT_EQ(get("/api/todos/" + std::to_string(made.body.at("id").get<std::int64_t>()) + "/", token_).status, 200);
}

TEST_F(TodosTest, AutoCompleteAppliesOnceTheDeadlinePassesInTheOwnersZone) {
    // The date in London, not in UTC: at 23:30 UTC in July, London is already on the next day. The
    // first ten characters are the date.
    std::string today = local_date_time("Europe/London", clock_.now_ms()).substr(0, 10);
    auto made = send("POST", "/api/todos/", token_,
                     {{"title", "Expires today"}, {"due_date", today}, {"due_time", "23:59"}, {"auto_complete", true}});
    ASSERT_EQ(made.status, 201);
    std::string path = "/api/todos/" + std::to_string(made.body.at("id").get<std::int64_t>()) + "/";
    // In the last minute of the London day the deadline has already passed when the task is made.
    // Working out the expected value keeps the test right at any hour.
    bool late_already = clock_.now_ms() >= deadline_instant_ms("Europe/London", today, std::string("23:59"));
    EXPECT_EQ(made.body.at("completed").get<bool>(), late_already);

    // 25 hours pass 23:59 from any start within the day, even on the autumn day that is itself 25
    // hours long.
    clock_.advance(25LL * 3600 * 1000);
    EXPECT_TRUE(get(path, token_).body.at("completed"));

    // Reopened by hand, it stays open.
    EXPECT_FALSE(send("PATCH", path, token_, {{"completed", false}}).body.at("completed"));
    // Read once more, since the deadline is still past and a rule that looked at the date alone
    // would complete the task again.
    EXPECT_FALSE(get(path, token_).body.at("completed"));

    // A task without auto_complete never completes by itself.
    auto plain = send("POST", "/api/todos/", token_, {{"title", "Manual"}, {"due_date", "2001-01-01"}});
    EXPECT_FALSE(plain.body.at("completed"));
    auto past = send("POST", "/api/todos/", token_, {{"title", "Past"}, {"due_date", "2001-01-01"}, {"auto_complete", true}});
    // With the deadline already past, the reply to the creation itself shows the task completed.
    EXPECT_TRUE(past.body.at("completed"));
}

}  // namespace
}  // namespace devservice::testing
