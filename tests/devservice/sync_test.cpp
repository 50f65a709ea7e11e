// What makes a refresh cheap, over real HTTP: the change marker, ETags that
// follow what a reply shows, the delta read of tasks and conditional writes;
// and, on the database itself, the triggers that record every change.
#include "fixture.h"
#include "schema.h"
#include "seed.h"
#include "time_rules.h"

#include <functional>
#include <map>
#include <set>

namespace devservice::testing {
namespace {

using nlohmann::json;

// A set drops order and repeats, so checks built on it say which tasks a reply holds, not how they
// are arranged. The checks that care about order or count use a vector instead.
std::set<std::int64_t> ids_of(const json& records) {
    std::set<std::int64_t> ids;
    for (const auto& record : records) ids.insert(record.at("id").get<std::int64_t>());
    return ids;
}

// Signs both accounts in afresh before each test. Alex is mostly the reader under test, and Sam
// makes the changes that reach Alex through shares. The helpers find records by title or name, so
// the tests depend on the seeded names and not on particular ids.
class SyncTest : public ServiceTest {
protected:
    void SetUp() override {
        // Set before the base SetUp so that the service already has it when the first requests
        // arrive. Ten to a page makes the lists run over several pages, and the loop that fills
        // the last page in a later test counts with the same 10, so change the two together.
        options_.page_size = 10;
        ServiceTest::SetUp();
        alex_ = sign_in(alex);
        sam_ = sign_in(sam);
    }

    // Sends no If-None-Match, so the reply has a body to read the marker from. A reply without a
    // string there throws and ends the test.
    std::string marker(const std::string& token) { return get("/api/auth/me/", token).body.at("sync_marker"); }
    // The title is looked up when this is called. Once a task is renamed or deleted the old title
    // no longer finds it, so keep the path beforehand or ask with the new title.
    std::string todo_path(const std::string& title) { return "/api/todos/" + std::to_string(todo_id(title)) + "/"; }
    std::string category_path(const std::string& name) {
        return "/api/categories/" + std::to_string(category_id(name)) + "/";
    }

    // Every page of a list of tasks, following `next`.
    std::vector<Reply> pages(const std::string& token, const std::string& scope = "all") {
        // Whole replies are kept rather than only their records, because the tests compare headers
        // and `next` links as well.
        std::vector<Reply> read;
        for (std::string page = "/api/todos/?scope=" + scope; !page.empty();) {
            read.push_back(get(page, token));
            const Reply& reply = read.back();
            // The failed reply stays in the returned list, and reading stops because it may have
            // no `next` to follow.
            if (reply.status != 200) {
                ADD_FAILURE() << page << " answered " << reply.status;
                break;
            }
            const json& next = reply.body.at("next");
            // `next` is a full address, while get() takes a path, so the base is cut from its
            // front. On the last page `next` is null, which gives an empty path and ends the loop.
            page = next.is_string() ? next.get<std::string>().substr(base_.size()) : std::string();
        }
        return read;
    }
    // Joins the pages in list order, which makes the result the yardstick the delta replies are
    // measured against.
    std::vector<json> full_read(const std::string& token, const std::string& scope = "all") {
        std::vector<json> records;
        for (const auto& page : pages(token, scope)) {
            for (const auto& record : page.body.at("results")) records.push_back(record);
        }
        return records;
    }
    // The marker is percent-encoded so that malformed ones also reach the service exactly as the
    // test wrote them. An empty `since` still sends the parameter, with nothing after the equals
    // sign.
    Reply delta(const std::string& token, const std::string& since, const std::string& scope = "all") {
        return get("/api/todos/?scope=" + scope + "&changed_since=" + percent_encode(since), token);
    }

    // Takes the first invitation whose target name matches exactly, from a single reply. The
    // helper returns a value, so it can't use a fatal ASSERT: it records the failure and returns
    // 0, and the caller goes on with that id.
    std::int64_t invitation_for(const std::string& token, const std::string& target) {
        auto invitations = get("/api/invitations/", token);
        for (const auto& row : invitations.body.at("results")) {
            if (row.at("target_name") == target) return row.at("id");
        }
        ADD_FAILURE() << "no invitation to " << target;
        return 0;
    }
    std::int64_t share_of(const std::string& token, const std::string& query) {
        auto shares = get("/api/shares/?" + query, token);
        EXPECT_FALSE(shares.body.empty()) << query;
        return shares.body.empty() ? 0 : shares.body[0].at("id").get<std::int64_t>();
    }
    // Posts through the HTTP client itself because the file has to travel as a multipart form.
    // When no reply arrives the status is 0, which the callers' check for 200 to 299 turns into a
    // failure.
    int upload(const std::string& token, std::int64_t todo, const std::string& name) {
        auto result = client().Post("/api/todos/" + std::to_string(todo) + "/attachments/",
                                    httplib::Headers{{"Authorization", "Bearer " + token}},
                                    httplib::MultipartFormDataItems{{"file", "contents", name, "text/plain"}});
        return result ? result->status : 0;
    }

    std::string alex_;
    std::string sam_;
};

TEST_F(SyncTest, ReadsLeaveTheMarkerAndAuthMeAnswers304UntilSomethingChanges) {
    auto me = get("/api/auth/me/", alex_);
    ASSERT_EQ(me.status, 200);
    // The marker and both tags are taken before the reads start, so any write hidden in a read
    // shows up as a difference at the end.
    const std::string before = me.body.at("sync_marker");
    const std::string alex_tag = me.header("ETag");
    const std::string sam_tag = get("/api/auth/me/", sam_).header("ETag");

    const std::string report = std::to_string(todo_id("Prepare the quarterly report"));
    const std::string errands = std::to_string(category_id("Errands"));
    // Uses the service's clock rather than the machine's, so the calendar range fits the day the
    // service believes it is. The first ten characters are the date.
    const std::string today = local_date_time("Europe/London", clock_.now_ms()).substr(0, 10);
    // at(0) throws when the list is empty, so the seeded report must keep at least one attachment,
    // and the Errands group at least one public link.
    auto attachment = get("/api/todos/" + report + "/attachments/", alex_).body.at(0).at("id").get<std::int64_t>();
    std::string link = get("/api/public-links/?category=" + errands, alex_).body.at(0).at("url");
    const std::vector<std::string> reads = {
        "/api/todos/" + report + "/",
        "/api/todos/" + report + "/attachments/",
        "/api/attachments/" + std::to_string(attachment) + "/",
        "/api/attachments/" + std::to_string(attachment) + "/download/",
        "/api/attachments/storage/?todo=" + report,
        "/api/shares/?todo=" + report,
        "/api/public-links/?category=" + errands,
        "/api/categories/" + errands + "/",
        "/api/todos/?scope=all&changed_since=" + before,
        "/api/whoami/",
        "/api/destinations/",
    };
    // Going round three times also catches a read that writes only when it is repeated, such as
    // one that updates something the first call stored.
    for (int round = 0; round < 3; ++round) {
        // Both accounts read, since a write made on behalf of either would move the marker.
        for (const auto& token : {alex_, sam_}) {
            for (const char* scope : {"all", "own", "shared"}) pages(token, scope);
            EXPECT_EQ(get("/api/categories/", token).status, 200);
            EXPECT_EQ(get("/api/invitations/", token).status, 200);
            EXPECT_EQ(get("/api/calendar-events/?from=" + today + "&to=" + add_days(today, 41), token).status, 200);
        }
        for (const auto& path : reads) EXPECT_EQ(get(path, alex_).status, 200) << path;
        // The public page is opened with no token, as a visitor would open it. The link is a full
        // address, so the base is cut off first.
        EXPECT_EQ(get(link.substr(base_.size()), "").status, 200);
        EXPECT_EQ(get("/", "").status, 200);
    }
    // Conditional read with the tag from before all the rounds: a 304 means the profile reply,
    // marker included, is still the same. The marker is then read in full as a second, direct
    // check.
    auto unchanged = get("/api/auth/me/", alex_, {{"If-None-Match", alex_tag}});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.header("ETag"), alex_tag);
    EXPECT_EQ(marker(alex_), before);

    // A change anywhere, even one Sam cannot see, moves the marker for everyone.
    ASSERT_EQ(send("PATCH", "/api/todos/" + report + "/", alex_, {{"notes", "Changed"}}).status, 200);
    // Each account sends its own old tag and must get a full reply again. `before` was read as
    // Alex but serves for both, because the marker counts changes to the whole database and not to
    // one account.
    for (const auto& [token, tag] : {std::pair{alex_, alex_tag}, std::pair{sam_, sam_tag}}) {
        auto changed = get("/api/auth/me/", token, {{"If-None-Match", tag}});
        EXPECT_EQ(changed.status, 200);
        EXPECT_NE(changed.header("ETag"), tag);
        EXPECT_NE(changed.body.at("sync_marker"), before);
    }
}

// The cases run in order against one service, so each starts from what the earlier ones left
// behind. A new case must not rely on a record that an earlier one renamed or deleted.
TEST_F(SyncTest, EveryKindOfWriteMovesTheMarker) {
    // The path holds the id, so it keeps working after the first case changes the title.
    const std::string report = todo_path("Prepare the quarterly report");
    // Declared outside the table because one case's `prepare` fills it in and its `change` reads
    // it; both lambdas capture it by reference.
    std::int64_t attachment = 0;
    std::string auto_task;
    // `prepare` does whatever must happen before the marker is read, so that its own writes are
    // not credited to the case. `change` makes the write under test and returns its HTTP status.
    struct Case {
        const char* write;
        std::function<void()> prepare;
        std::function<int()> change;
    };
    const Case cases[] = {
        {"task edited", nullptr, [&] { return send("PATCH", report, alex_, {{"title", "Quarterly report"}}).status; }},
        {"task created", nullptr, [&] { return send("POST", "/api/todos/", alex_, {{"title", "New"}}).status; }},
        {"task deleted", nullptr, [&] { return send("DELETE", todo_path("Book meeting room for Thursday"), alex_).status; }},
        {"reminder set", nullptr,
         [&] { return send("PATCH", report, alex_, {{"reminder_times", {"2030-01-01T09:00:00.000Z"}}}).status; }},
        {"attachment added", nullptr, [&] { return upload(alex_, todo_id("Morning run"), "route.txt"); }},
        {"attachment removed",
         [&] { attachment = get(report + "attachments/", alex_).body.at(0).at("id"); },
         [&] { return send("DELETE", "/api/attachments/" + std::to_string(attachment) + "/", alex_).status; }},
        {"group renamed", nullptr, [&] { return send("PATCH", category_path("Home"), alex_, {{"name", "House"}}).status; }},
        {"group deleted", nullptr, [&] { return send("DELETE", category_path("Health"), alex_).status; }},
        {"share created", nullptr,
         [&] { return send("POST", "/api/shares/", alex_, {{"todo", todo_id("Renew passport")}, {"email", sam}}).status; }},
        {"share accepted", nullptr,
         [&] {
             return send("POST", "/api/invitations/" + std::to_string(invitation_for(alex_, "Garden")) + "/accept/", alex_)
                 .status;
         }},
        {"share removed", nullptr,
         [&] {
             // Sam shared this task, so both finding the share and removing it are done with Sam's
             // token.
             std::string query = "todo=" + std::to_string(todo_id("Lend Alex the projector"));
             return send("DELETE", "/api/shares/" + std::to_string(share_of(sam_, query)) + "/", sam_).status;
         }},
        {"public link made", nullptr,
         [&] { return send("POST", "/api/public-links/", alex_, {{"todo", todo_id("Morning run")}}).status; }},
        {"profile changed", nullptr,
         [&] { return send("PATCH", "/api/auth/me/", alex_, {{"timezone", "America/Chicago"}}).status; }},
        // The clock hook writes nothing itself: the next call completes the task.
        {"deadline passed",
         [&] {
             // The task falls due tomorrow and the clock then jumps 3 × 86,400,000 ms, which is
             // three days, so the deadline is well past when the marker is next read. Creating the
             // task belongs in `prepare`, as that write would move the marker by itself.
             std::string tomorrow = add_days(local_date_time("Europe/London", clock_.now_ms()).substr(0, 10), 1);
             send("POST", "/api/todos/", alex_, {{"title", "Expires"}, {"due_date", tomorrow}, {"auto_complete", true}});
         },
         [&] { return send("POST", "/test-hooks/clock/", "", {{"advance_ms", 3 * 86400000LL}}).status; }},
        {"write a hook delayed",
         [&] { send("POST", "/test-hooks/rules/", "", {{"path", report}, {"action", "delay"}, {"delay_ms", 50}}); },
         [&] { return send("PATCH", report, alex_, {{"priority", 1}}).status; }},
    };
    for (const auto& c : cases) {
        // Most cases have no `prepare`; a std::function made from nullptr tests false and is
        // skipped.
        if (c.prepare) c.prepare();
        // Read after `prepare` and right before the change, so only the change can account for a
        // difference.
        std::string before = marker(alex_);
        int status = c.change();
        // Without the status check, a refused request could pass if something else happened to
        // move the marker.
        EXPECT_GE(status, 200) << c.write;
        EXPECT_LT(status, 300) << c.write;
        // For the passed deadline this read is also the call that completes the task, so the new
        // marker must already include that write.
        EXPECT_NE(marker(alex_), before) << c.write;
    }

    // A write a hook refuses never happens.
    send("POST", "/test-hooks/rules/", "", {{"path", report}, {"method", "PATCH"}, {"action", "status"}, {"status", 503}});
    // Read after the rule is set, so the comparison covers the refused PATCH alone.
    std::string before = marker(alex_);
    EXPECT_EQ(send("PATCH", report, alex_, {{"priority", 3}}).status, 503);
    EXPECT_EQ(marker(alex_), before);
}

TEST_F(SyncTest, ListPageTagsFollowWhatThePageShows) {
    // Each page's ETag, and the page each task is on.
    const auto tags = [&] {
        std::vector<std::string> found;
        std::map<std::int64_t, std::size_t> page_of;
        for (const auto& page : pages(alex_)) {
            // found.size() is the index of the page being read, since its tag is added only
            // afterwards: tasks on the first page get 0, those on the second get 1.
            for (auto id : ids_of(page.body.at("results"))) page_of[id] = found.size();
            found.push_back(page.header("ETag"));
        }
        return std::pair{found, page_of};
    };
    struct Case {
        const char* change;
        std::function<void()> make;
        const char* task;  // the task whose page must change; none: every page stays
        // False for a deletion: the tasks behind the deleted one each move up a place, so other
        // pages may change too and are left unchecked.
        bool others_stay;
    };
    const Case cases[] = {
        {"own task edited", [&] { send("PATCH", todo_path("Morning run"), alex_, {{"notes", "Hills"}}); }, "Morning run", true},
        {"shared task edited by its owner",
         [&] { send("PATCH", todo_path("Lend Alex the projector"), sam_, {{"notes", "HDMI too"}}); },
         "Lend Alex the projector", true},
        {"task deleted", [&] { send("DELETE", todo_path("Submit expense claim"), alex_); }, "Submit expense claim", false},
        {"change out of sight", [&] { send("PATCH", todo_path("Prune the roses"), sam_, {{"notes", "Gloves"}}); }, nullptr,
         true},
    };
    for (const auto& c : cases) {
        auto [before, page_of] = tags();
        // The page is looked up before the change, while a task about to be deleted can still be
        // found. With no task given the index is before.size(), one past the last page, so the
        // loop never meets it and every page must keep its tag.
        std::size_t page = c.task ? page_of.at(todo_id(c.task)) : before.size();
        c.make();
        auto [after, unused] = tags();
        // Fatal, because the loop below indexes both lists with the same number. It also means the
        // deletion case must not empty the last page.
        ASSERT_EQ(after.size(), before.size()) << c.change;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (i == page) {
                EXPECT_NE(after[i], before[i]) << c.change;
            } else if (c.others_stay) {
                EXPECT_EQ(after[i], before[i]) << c.change << ", page " << i + 1;
            }
        }
    }

    // A new task on a full last page starts a page: the old last page now links to it.
    for (int count = get("/api/todos/", alex_).body.at("count"); count % 10 != 0; ++count) {
        send("POST", "/api/todos/", alex_, {{"title", "Filler"}});
    }
    auto full = pages(alex_);
    ASSERT_TRUE(full.back().body.at("next").is_null());
    send("POST", "/api/todos/", alex_, {{"title", "Starts a page"}});
    auto grown = pages(alex_);
    ASSERT_EQ(grown.size(), full.size() + 1);
    // The page that used to be last. Its tag has to change when `next` does, or a client that gets
    // a 304 for it would never learn that another page follows.
    const Reply& old_last = grown[full.size() - 1];
    EXPECT_TRUE(old_last.body.at("next").is_string());
    EXPECT_NE(old_last.header("ETag"), full.back().header("ETag"));
}

// A caller can use the tag from its own write for the next conditional request without reading the
// record again, which works only if the write and the read compute the same tag.
TEST_F(SyncTest, SingleRecordRepliesCarryTheTagAGetGives) {
    struct Case {
        const char* list;
        json create;
        json change;
    };
    const Case cases[] = {
        {"/api/todos/", {{"title", "Tagged"}, {"reminder_times", {"2030-01-01T09:00:00.000Z"}}}, {{"priority", 1}}},
        {"/api/categories/", {{"name", "Tagged"}}, {{"color", "#123456"}}},
    };
    for (const auto& c : cases) {
        auto made = send("POST", c.list, alex_, c.create);
        ASSERT_EQ(made.status, 201) << made.text;
        std::string path = c.list + std::to_string(made.body.at("id").get<std::int64_t>()) + "/";
        auto read = get(path, alex_);
        // Two replies that both lack a tag would compare equal in the next check, so an empty one
        // is ruled out first.
        EXPECT_FALSE(made.header("ETag").empty()) << c.list;
        EXPECT_EQ(made.header("ETag"), read.header("ETag")) << c.list;
        // A write answers 200 even when the caller holds its tag already: 304 is for reads.
        auto changed = send("PATCH", path, alex_, c.change, {{"If-None-Match", read.header("ETag")}});
        EXPECT_EQ(changed.status, 200) << c.list;
        // The tag must describe the record as it is after the change; one computed before the
        // write would differ from what this GET returns.
        EXPECT_EQ(changed.header("ETag"), get(path, alex_).header("ETag")) << c.list;
    }
    // The profile already exists and has no create step, so it is checked apart from the table.
    auto profile = send("PATCH", "/api/auth/me/", alex_, {{"show_weekend", true}});
    EXPECT_EQ(profile.header("ETag"), get("/api/auth/me/", alex_).header("ETag"));
}

TEST_F(SyncTest, DeltaNamesTheChangedTasksAndEveryVisibleId) {
    // Tasks of Alex's view, picked from a full read.
    const auto tasks_where = [&](const std::function<bool(const json&)>& pick) {
        std::set<std::int64_t> ids;
        for (const auto& record : full_read(alex_)) {
            if (pick(record)) ids.insert(record.at("id").get<std::int64_t>());
        }
        return ids;
    };
    // Matches tasks by the id of their own group. Tasks whose `category` is not a number, such as
    // null, belong to no group and are left out.
    const auto in_groups = [&](std::set<std::int64_t> groups) {
        return tasks_where([groups](const json& record) {
            return record.at("category").is_number() && groups.count(record.at("category").get<std::int64_t>()) > 0;
        });
    };
    std::int64_t attachment = 0;
    // `make` performs the change and `changed` works out afterwards which tasks the delta must
    // return. `gone` is a task that must no longer be listed; 0 stands for none.
    struct Case {
        const char* change;
        std::function<void()> make;
        std::function<std::set<std::int64_t>()> changed;
        std::int64_t gone = 0;
    };
    const Case cases[] = {
        {"nothing", [] {}, [] { return std::set<std::int64_t>{}; }},
        {"one task edited", [&] { send("PATCH", todo_path("Morning run"), alex_, {{"title", "Evening run"}}); },
         [&] { return std::set{todo_id("Evening run")}; }},
        {"group renamed", [&] { send("PATCH", category_path("Work"), alex_, {{"name", "Office"}}); },
         [&] { return in_groups({category_id("Office"), category_id("Projects"), category_id("Website launch")}); }},
        {"task shared by another, accepted",
         [&] { send("POST", "/api/invitations/" + std::to_string(invitation_for(alex_, "Plan the summer trip")) + "/accept/", alex_); },
         [&] { return std::set{todo_id("Plan the summer trip")}; }},
        {"group shared by another, accepted",
         [&] { send("POST", "/api/invitations/" + std::to_string(invitation_for(alex_, "Garden")) + "/accept/", alex_); },
         [&] { return in_groups({category_id("Garden")}); }},
        {"share removed",
         [&] {
             // Losing access puts nothing in `results`: the task's absence from `ids` is the only
             // sign. The id in `gone` is looked up while the table is being built, before any case
             // runs, which matters for the deleted task, whose title finds nothing later.
             std::string query = "todo=" + std::to_string(todo_id("Lend Alex the projector"));
             send("DELETE", "/api/shares/" + std::to_string(share_of(sam_, query)) + "/", sam_);
         },
         [] { return std::set<std::int64_t>{}; }, todo_id("Lend Alex the projector")},
        {"task deleted", [&] { send("DELETE", todo_path("Pay the electricity bill"), alex_); },
         [] { return std::set<std::int64_t>{}; }, todo_id("Pay the electricity bill")},
        {"reminder removed", [&] { send("PATCH", todo_path("Dentist check-up"), alex_, {{"reminder_times", json::array()}}); },
         [&] { return std::set{todo_id("Dentist check-up")}; }},
        {"attachment removed",
         [&] {
             attachment = get(todo_path("Finalise launch checklist") + "attachments/", alex_).body.at(0).at("id");
             send("DELETE", "/api/attachments/" + std::to_string(attachment) + "/", alex_);
         },
         [&] { return std::set{todo_id("Finalise launch checklist")}; }},
        {"the owner's time zone changed", [&] { send("PATCH", "/api/auth/me/", sam_, {{"timezone", "Asia/Tokyo"}}); },
         [&] { return tasks_where([](const json& record) { return record.value("owner_name", "") == "Sam Rivera"; }); }},
    };
    for (const auto& c : cases) {
        // A fresh marker for every case, so that each delta covers that case's change and none of
        // the earlier ones.
        std::string since = marker(alex_);
        c.make();
        auto answer = delta(alex_, since);
        ASSERT_EQ(answer.status, 200) << c.change << ": " << answer.text;
        const json& ids = answer.body.at("ids");
        std::vector<std::int64_t> listed = ids.get<std::vector<std::int64_t>>();
        std::vector<std::int64_t> expected_ids;
        for (const auto& record : full_read(alex_)) expected_ids.push_back(record.at("id"));
        // Compared as vectors, so the ids must cover the whole view, in the same order as the
        // paged list and without repeats.
        EXPECT_EQ(listed, expected_ids) << c.change;
        EXPECT_EQ(answer.body.at("count"), listed.size()) << c.change;
        // The reply is not paged: it has no links in either direction, even when the view holds
        // more than the ten tasks of a page.
        EXPECT_TRUE(answer.body.at("next").is_null() && answer.body.at("previous").is_null()) << c.change;
        // `changed` is called only here, after `make`, because several cases look for names that
        // exist only once the change is done.
        EXPECT_EQ(ids_of(answer.body.at("results")), c.changed()) << c.change;
        // Results come in the list's order.
        std::vector<std::int64_t> results;
        for (const auto& record : answer.body.at("results")) results.push_back(record.at("id"));
        EXPECT_TRUE(std::is_sorted(results.begin(), results.end())) << c.change;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), c.gone), 0) << c.change;
        EXPECT_FALSE(answer.header("ETag").empty()) << c.change;
    }
}

// Plays the part of a client that keeps its old records, applies one delta and must end up with
// the list a full read would give.
TEST_F(SyncTest, DeltaOverTheOldRecordsGivesTheFullRead) {
    const std::vector<std::string> scopes = {"all", "own", "shared"};
    // Old copies are kept for each scope separately, so a task missing from one scope can't be
    // filled in from another.
    std::map<std::string, std::map<std::int64_t, json>> old;
    for (const auto& scope : scopes) {
        for (const auto& record : full_read(alex_, scope)) old[scope][record.at("id").get<std::int64_t>()] = record;
    }
    // Nothing is written between the reads above and this line, so the saved records are the state
    // this marker stands for.
    std::string since = marker(alex_);

    // One delta has to carry a mixture: edits, a deletion, new tasks from both accounts, a changed
    // reminder, a newly accepted group, a renamed group and a withdrawn share.
    send("PATCH", todo_path("Morning run"), alex_, {{"due_time", "06:30"}});
    send("DELETE", todo_path("Book the car service"), alex_);
    send("POST", "/api/todos/", alex_, {{"title", "Fresh errand"}, {"category", category_id("Errands")}});
    send("PATCH", todo_path("Dentist check-up"), alex_, {{"reminder_times", {"2030-01-01T08:00:00.000Z"}}});
    send("POST", "/api/invitations/" + std::to_string(invitation_for(alex_, "Garden")) + "/accept/", alex_);
    send("PATCH", category_path("Team roadmap"), sam_, {{"name", "Roadmap"}});
    send("PATCH", todo_path("Lend Alex the projector"), sam_, {{"title", "Lend Alex the big projector"}});
    send("DELETE", "/api/shares/" + std::to_string(share_of(sam_, "category=" + std::to_string(category_id("Book club")))) + "/",
         sam_);
    send("POST", "/api/todos/", sam_, {{"title", "Quarter goal"}, {"category", category_id("First quarter")}});

    for (const auto& scope : scopes) {
        auto answer = delta(alex_, since, scope);
        ASSERT_EQ(answer.status, 200) << scope;
        std::map<std::int64_t, json> fresh;
        for (const auto& record : answer.body.at("results")) fresh[record.at("id").get<std::int64_t>()] = record;
        std::vector<json> rebuilt;
        // `ids` decides both which tasks remain and their order. A changed record wins over the
        // saved one; a saved record whose id is not listed is simply dropped, which is how
        // deletions and lost shares take effect. An id found in neither map means the delta left
        // out a record the client needs.
        for (auto id : answer.body.at("ids").get<std::vector<std::int64_t>>()) {
            if (auto changed = fresh.find(id); changed != fresh.end()) rebuilt.push_back(changed->second);
            else if (auto kept = old[scope].find(id); kept != old[scope].end()) rebuilt.push_back(kept->second);
            else ADD_FAILURE() << scope << ": no record of task " << id;
        }
        // Compares entire records and their order, so a stale field in a task the delta failed to
        // return also shows up here.
        EXPECT_EQ(rebuilt, full_read(alex_, scope)) << scope;
    }
}

TEST_F(SyncTest, MarkersThisDatabaseDidNotGiveAnswer410) {
    std::string now = marker(alex_);
    // The marker is split at its last hyphen into an instance and a revision: "abc-7" gives "abc"
    // and 7. The refused markers below are built from these two real parts, so most of them are
    // wrong in just one way.
    std::string instance = now.substr(0, now.rfind('-'));
    std::int64_t revision = std::stoll(now.substr(now.rfind('-') + 1));
    const std::string refused[] = {
        instance + "-" + std::to_string(revision + 1),  // ahead of now
        "0123456789abcdef01234567-1",                   // another database
        "nonsense",
        "",
        instance + "-",
        instance + "-x1",
        instance + "--1",
        "-" + std::to_string(revision),
    };
    // Every bad marker gets the same status and text, so a client needs only one way to recover:
    // reading the whole list.
    for (const auto& marker_text : refused) {
        auto answer = delta(alex_, marker_text);
        EXPECT_EQ(answer.status, 410) << "'" << marker_text << "'";
        EXPECT_EQ(answer.body.value("detail", ""), "Those changes are no longer kept. Read the whole list.");
    }
    // Revision 0 is the state before the first recorded change. It is old but valid, so it must
    // not be refused like the others.
    EXPECT_EQ(delta(alex_, instance + "-0").status, 200) << "the start of this database";
    // The marker here is good and only the scope is wrong, which has to be told apart from a
    // marker that has expired.
    EXPECT_EQ(get("/api/todos/?scope=mine&changed_since=" + now, alex_).status, 400);
}

TEST_F(SyncTest, IfMatchWritesOnlyOverTheVersionTheCallerRead) {
    // `first` is the write that goes through and `second` the one that must never land. `field` is
    // read back to see which of them the record holds.
    struct Case {
        const char* kind;
        std::string path;
        json first;
        json second;
        const char* field;
    };
    const Case cases[] = {
        {"task", todo_path("Renew passport"), {{"title", "Renew both passports"}}, {{"title", "Lost race"}}, "title"},
        {"group", category_path("Health"), {{"name", "Fitness"}}, {{"name", "Lost race"}}, "name"},
    };
    const auto if_match = [](const std::string& tags) { return httplib::Headers{{"If-Match", tags}}; };
    for (const auto& c : cases) {
        std::string read = get(c.path, alex_).header("ETag");
        auto first = send("PATCH", c.path, alex_, c.first, if_match(read));
        ASSERT_EQ(first.status, 200) << c.kind;
        std::string current = first.header("ETag");

        // `read` is the tag from before the first write, so this plays a second client that still
        // holds the old version.
        auto stale = send("PATCH", c.path, alex_, c.second, if_match(read));
        EXPECT_EQ(stale.status, 412) << c.kind;
        EXPECT_EQ(stale.body.value("detail", ""), "That changed elsewhere. Refresh and try again.");
        // A 412 alone doesn't show that the write was held back, so the stored value is read
        // again.
        EXPECT_EQ(get(c.path, alex_).body.at(c.field), c.first.at(c.field)) << c.kind;
        // If-Match compares tags strongly, so even the current tag fails once it is marked weak.
        EXPECT_EQ(send("PATCH", c.path, alex_, c.second, if_match("W/" + current)).status, 412) << c.kind << ": weak";
        // PUT is the same write.
        EXPECT_EQ(send("PUT", c.path, alex_, c.second, if_match(read)).status, 412) << c.kind;

        // One matching tag in the list is enough, wherever it stands. The values of `first` are
        // sent again so that the record keeps its content for the steps that follow.
        auto listed = send("PATCH", c.path, alex_, c.first, if_match("\"other\", " + current));
        EXPECT_EQ(listed.status, 200) << c.kind;
        EXPECT_EQ(send("PATCH", c.path, alex_, c.first, if_match("*")).status, 200) << c.kind;

        EXPECT_EQ(send("DELETE", c.path, alex_, nullptr, if_match(read)).status, 412) << c.kind;
        EXPECT_EQ(get(c.path, alex_).status, 200) << c.kind;
        // The current tag is fetched anew, since the two writes just before may have changed it.
        EXPECT_EQ(send("DELETE", c.path, alex_, nullptr, if_match(get(c.path, alex_).header("ETag"))).status, 204)
            << c.kind;
        // "*" asks only that the record exists, yet a deleted one answers 404 and not 412.
        EXPECT_EQ(send("DELETE", c.path, alex_, nullptr, if_match("*")).status, 404) << c.kind << ": gone";
    }
    // Refusals that do not depend on the version come first.
    EXPECT_EQ(send("PATCH", todo_path("Choose next month's book"), alex_, {{"title", "x"}}, if_match("\"stale\"")).status,
              403);
    EXPECT_EQ(send("PATCH", todo_path("Prune the roses"), alex_, {{"title", "x"}}, if_match("\"stale\"")).status, 404);
}

// Gives -1 when sync_state has no row, which can't be mistaken for the 0 of a database with no
// changes yet.
std::int64_t revision(Database& db) {
    auto s = db.prepare("SELECT revision FROM sync_state");
    return s.step() ? s.integer(0) : -1;
}

// Works on an in-memory database with plain SQL and no service running, so any rise in the
// revision comes from the schema's own triggers.
TEST(ChangeTracking, EveryWriteRaisesTheRevisionAndRecordsWhatItBelongsTo) {
    Database db(":memory:");
    apply_schema(db);
    seed_demo(db, Clock().now_ms());
    struct Case {
        const char* write;
        const char* kind;    // what the change is recorded against; none: the revision only
        const char* target;  // its id, read before the write
        // False for writes that must leave the revision alone: sign-in records, and an update that
        // matches no row.
        bool raises = true;
    };
    const Case cases[] = {
        {"UPDATE todos SET notes = 'x' WHERE title = 'Morning run'", "todo", "SELECT id FROM todos WHERE title = 'Morning run'"},
        {"DELETE FROM reminders WHERE todo_id = (SELECT id FROM todos WHERE title = 'Dentist check-up')", "todo",
         "SELECT id FROM todos WHERE title = 'Dentist check-up'"},
        {"INSERT INTO attachments (todo_id, name, size_bytes, content) SELECT id, 'a', 1, x'00' FROM todos "
         "WHERE title = 'Water the plants'",
         "todo", "SELECT id FROM todos WHERE title = 'Water the plants'"},
        {"UPDATE shares SET access = 'read' WHERE category_id = (SELECT id FROM categories WHERE name = 'Home')",
         "category", "SELECT id FROM categories WHERE name = 'Home'"},
        {"DELETE FROM shares WHERE todo_id = (SELECT id FROM todos WHERE title = 'Lend Alex the projector')", "todo",
         "SELECT id FROM todos WHERE title = 'Lend Alex the projector'"},
        {"UPDATE public_links SET show_completed = 1", "category", "SELECT id FROM categories WHERE name = 'Errands'"},
        {"UPDATE categories SET color = '#000000' WHERE name = 'Health'", "category",
         "SELECT id FROM categories WHERE name = 'Health'"},
        {"UPDATE accounts SET timezone = 'UTC' WHERE email = 'sam@example.com'", "account",
         "SELECT id FROM accounts WHERE email = 'sam@example.com'"},
        // The task's reminders and attachments go with it, and their changes are its own.
        {"DELETE FROM todos WHERE title = 'Prepare the quarterly report'", "todo",
         "SELECT id FROM todos WHERE title = 'Prepare the quarterly report'"},
        {"DELETE FROM categories WHERE name = 'Errands'", "category", "SELECT id FROM categories WHERE name = 'Errands'"},
        {"DELETE FROM calendar_events WHERE summary = 'Dentist'", nullptr, nullptr},
        {"UPDATE calendar_feeds SET colour = '#000000'", nullptr, nullptr},
        {"INSERT INTO tokens (hash, account_id, created_ms) VALUES ('h', 1, 0)", nullptr, nullptr, false},
        {"INSERT INTO sign_in_requests VALUES ('t', 'r', 'd', 'a', 'c', 's', 0)", nullptr, nullptr, false},
        {"UPDATE todos SET notes = 'x' WHERE title = 'No such task'", nullptr, nullptr, false},
    };
    // The cases share one database and run in order, so rows deleted by one are gone for those
    // after it.
    for (const auto& c : cases) {
        std::int64_t target = 0;
        // The id is read before the write, because after a DELETE this query would find nothing.
        if (c.target) {
            auto s = db.prepare(c.target);
            ASSERT_TRUE(s.step()) << c.target;
            target = s.integer(0);
        }
        std::int64_t before = revision(db);
        db.exec(c.write);
        std::int64_t after = revision(db);
        // Asks only for a rise, not for exactly one: deleting a task takes its reminders and
        // attachments with it and may count several times. When `raises` is false the revision
        // must not go up at all.
        EXPECT_EQ(after > before, c.raises) << c.write;
        if (c.kind) {
            auto s = db.prepare("SELECT rev FROM changes WHERE kind = ?1 AND id = ?2");
            s.bind(1, c.kind).bind(2, target);
            ASSERT_TRUE(s.step()) << c.write;
            // Seeding or an earlier case may already have left a row for this record, so finding
            // one proves nothing; its revision must be newer than the one read before the write.
            EXPECT_GT(s.integer(0), before) << c.write;
        }
    }
}

TEST(ChangeTracking, AnExistingDatabaseGainsTheMarkerOnItsNextStartAndKeepsIt) {
    Database db(":memory:");
    apply_schema(db);
    seed_demo(db, Clock().now_ms());
    // The layout of a database an earlier build made: no change tracking.
    std::vector<std::string> triggers;
    // All the names are collected before anything is dropped, so the drops don't alter
    // sqlite_master while it is still being read.
    for (auto s = db.prepare("SELECT name FROM sqlite_master WHERE type = 'trigger'"); s.step();) triggers.push_back(s.text(0));
    // Were there no triggers to begin with, the steps below would not be testing their return.
    ASSERT_FALSE(triggers.empty());
    // A name can't be a bound parameter in DROP TRIGGER, so it is put into the statement in double
    // quotes.
    for (const auto& name : triggers) db.exec(("DROP TRIGGER \"" + name + "\"").c_str());
    db.exec("DROP TABLE sync_state; DROP TABLE changes;");

    // Runs over a database that already holds tasks and accounts. The revision is expected to
    // start at 0, so rows that were there before do not count as changes.
    apply_schema(db);
    auto instance = [&db] {
        auto s = db.prepare("SELECT instance FROM sync_state");
        return s.step() ? s.text(0) : std::string();
    };
    std::string made = instance();
    EXPECT_GE(made.size(), 16u);
    EXPECT_EQ(revision(db), 0);
    db.exec("UPDATE todos SET notes = 'x' WHERE title = 'Morning run'");
    // Exactly 1: the single-row update was counted once, which shows that the triggers are back as
    // well as the tables.
    EXPECT_EQ(revision(db), 1);
    // A further start must neither draw a new instance nor reset the revision, or markers that
    // clients already hold would stop matching and force a full read.
    apply_schema(db);
    EXPECT_EQ(instance(), made);
    EXPECT_EQ(revision(db), 1);
}

}  // namespace
}  // namespace devservice::testing
