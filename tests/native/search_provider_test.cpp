// The desktop search's own logic: which snapshot entries it shows, how terms
// match, the line under each result, and where it looks for the snapshot.
#include "result_text.h"
#include "search_test_support.h"
#include "sign_in_check.h"
#include "snapshot_entry.h"
#include "snapshot_watch.h"
#include "task_match.h"
#include "temp_folder.h"

#include <corvane/settings.h>

#include <gtest/gtest.h>

namespace vantrel::search {
namespace {

using testing::Json;
using testing::entry_with;
using testing::iso_ms;
using testing::task;

// Milliseconds, the unit of `checked_at_ms` and of the `now` handed to `fresh_enough`. The 64-bit
// type matters once it is multiplied: 30 days is 2,592,000,000, more than a 32-bit int holds.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

// Each case makes one change to an entry known to be readable, so a refusal can only come from
// that change.
TEST(SnapshotEntry, IsShownOnlyWhenTheWindowWouldRestoreIt) {
    const Json good = entry_with({task(1, "Water the plants")});
    // Stops the test here if the unchanged entry is refused; otherwise the cases expecting false
    // would pass for the wrong reason.
    ASSERT_TRUE(read_snapshot_entry(good.dump()));

    const struct {
        const char* name;
        std::function<void(Json&)> change;
        bool shown;
    } cases[] = {
        {"the account's id as a number, the user's as text", [](Json& e) { e["accountId"] = 7; e["data"]["user"]["id"] = "7"; }, true},
        {"another format", [](Json& e) { e["format"] = 2; }, false},
        {"another account's data", [](Json& e) { e["accountId"] = "8"; }, false},
        {"an empty account id", [](Json& e) { e["accountId"] = ""; e["data"]["user"]["id"] = ""; }, false},
        {"no user", [](Json& e) { e["data"].erase("user"); }, false},
        {"no time it was taken", [](Json& e) { e.erase("checkedAt"); }, false},
        {"a task without an id", [](Json& e) { e["data"]["todos"].push_back(Json{{"title", "x"}}); }, false},
        {"an event with a null id", [](Json& e) { e["data"]["events"].push_back(Json{{"id", nullptr}}); }, false},
        {"invitations that are not a list", [](Json& e) { e["data"]["invitations"] = Json::object(); }, false},
        {"no categories", [](Json& e) { e["data"].erase("categories"); }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since `change` edits in place and one case's damage would
        // carry into the next.
        Json entry = good;
        c.change(entry);
        EXPECT_EQ(read_snapshot_entry(entry.dump()).has_value(), c.shown) << c.name;
    }
    // Text that is empty, cut short, not an object or lacking nearly every field has to give an
    // empty optional; an exception would fail the test.
    for (const char* text : {"", "{", "[]", "null", "{\"format\":1}"}) EXPECT_FALSE(read_snapshot_entry(text)) << text;
}

TEST(SnapshotEntry, IsShownUpToThirtyDaysOldAndAMinuteAhead) {
    // A fixed clock, 2027-01-15 08:00 UTC, so the age limits don't depend on when the test runs.
    // Exactly 30 days old still counts as fresh.
    const std::int64_t now = 1'800'000'000'000;
    EXPECT_TRUE(fresh_enough(now - 29 * kDay, now));
    EXPECT_TRUE(fresh_enough(now - 30 * kDay, now));
    EXPECT_FALSE(fresh_enough(now - 31 * kDay, now));
    EXPECT_TRUE(fresh_enough(now + 30'000, now));
    EXPECT_FALSE(fresh_enough(now + 120'000, now));

    // The time makes a round trip: `iso_ms` writes 2027-01-12T08:00:00.000Z and the reader has to
    // return the same count of milliseconds.
    const Json entry = entry_with({}, now - 3 * kDay);
    EXPECT_EQ(read_snapshot_entry(entry.dump())->checked_at_ms, now - 3 * kDay) << entry["checkedAt"];
}

TEST(SnapshotEntry, ReadsTasksAsTheWindowShowsThem) {
    // Five tasks go in and four come out. The boolean id drops only its own task, whereas a task
    // with no id at all makes the whole entry unreadable in the first test.
    Json entry = entry_with({
        task(1, "Pay the electricity bill", {{"category", 4}, {"category_name", "Old name"}, {"due_date", "2027-01-08"}, {"due_time", "18:00:30"}}),
        task("a7", "Prune the roses", {{"category", 99}, {"category_name", "Garden"}, {"due_date", "2027-02-30"}, {"due_time", "09:00"}}),
        task(3, "Lend Alex the projector", {{"due_date", "2027-01-09"}, {"due_time", "24:00"}, {"completed", 1}}),
        task(4, "Take vitamin D", {{"completed", ""}}),
        task(true, "An id the window never writes"),
    });
    // The loaded category has the text id "4" and the bill's task the number 4, so the two must
    // match across JSON types. Nothing is loaded for 99, which leaves the roses with "Garden".
    entry["data"]["categories"] = Json::array({Json{{"id", "4"}, {"name", "Home"}}});
    const std::optional<SnapshotTasks> read = read_snapshot_entry(entry.dump());
    ASSERT_TRUE(read);
    // Must stop the test on a mismatch, because the next line indexes up to `tasks[3]`.
    ASSERT_EQ(read->tasks.size(), 4u);
    // `std::tie` makes a tuple of references, so the four names refer to the elements of
    // `read->tasks` without copying them. They also rely on tasks keeping the entry's order.
    const auto& [bill, roses, projector, vitamin] = std::tie(read->tasks[0], read->tasks[1], read->tasks[2], read->tasks[3]);
    // The loaded group's name wins over the one the task carries; a group not loaded keeps the task's.
    EXPECT_EQ(bill.id, "1");
    EXPECT_EQ(bill.group, "Home");
    EXPECT_EQ(bill.due_date, "2027-01-08");
    // Seconds are cut off: 18:00:30 reads as 18:00.
    EXPECT_EQ(bill.due_time, "18:00");
    EXPECT_EQ(roses.id, "a7");
    EXPECT_EQ(roses.group, "Garden");
    EXPECT_EQ(roses.due_date, "") << "a day that does not exist";
    // 09:00 is a valid time, but it goes along with the rejected date. The reverse doesn't hold:
    // the projector below loses its 24:00 and keeps its date.
    EXPECT_EQ(roses.due_time, "");
    EXPECT_EQ(projector.due_date, "2027-01-09");
    EXPECT_EQ(projector.due_time, "") << "a time that does not exist";
    // `completed` need not be a boolean: the number 1 counts as done and an empty string as open.
    EXPECT_TRUE(projector.completed);
    EXPECT_FALSE(vitamin.completed);
    EXPECT_EQ(vitamin.group, "");
}

// Indexes afresh on each call and leaves the limit at its default, so the answer is at most five
// ids, best first.
std::vector<std::string> search(const std::vector<SnapshotTask>& tasks, const std::vector<std::string>& terms) {
    return find_tasks(index_tasks(tasks), terms);
}

// Fills the fields by position. Five of them are strings, so a swapped pair would still compile.
SnapshotTask found(std::string id, std::string title, std::string group = "", std::string due_date = "", std::string due_time = "",
                   bool completed = false) {
    return {std::move(id), std::move(title), std::move(group), std::move(due_date), std::move(due_time), completed};
}

TEST(TaskSearch, EveryTermOccursInTheTitleOrTheGroupWhateverItsCaseAndAccents) {
    const std::vector<SnapshotTask> tasks = {
        found("cafe", "Book the café table", "Book club"),
        found("strasse", "Walk down Hauptstraße"),
        found("novel", "Read the novel for book club"),
        found("bill", "Pay the electricity bill", "Home"),
        found("tap", "Fix the dripping kitchen tap", "Home"),
    };
    // Terms may match in different fields and any order: "club" is in the café task's group and
    // "table" in its title, while the novel has only "club". Having no terms, or only blank ones,
    // finds nothing rather than everything.
    const struct {
        std::vector<std::string> terms;
        std::vector<std::string> ids;
    } cases[] = {
        {{"CAFE"}, {"cafe"}},
        {{"Café"}, {"cafe"}},
        {{"hauptstrasse"}, {"strasse"}},
        {{"home", "tap"}, {"tap"}},
        {{"club", "table"}, {"cafe"}},
        {{"pay", "rent"}, {}},
        {{"dripping"}, {"tap"}},
        {{"kitchen", "the", "fix"}, {"tap"}},
        {{}, {}},
        {{"", " "}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids = search(tasks, c.terms);
        // Ranking has its own test below, so ids are compared in sorted order here.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << ::testing::PrintToString(c.terms);
    }
}

TEST(TaskSearch, OpenTasksComeFirstThenTitlesBeforeGroupsThenTheSoonestDueAndFiveAtMost) {
    const std::vector<SnapshotTask> tasks = {
        found("done-soon", "Return library books", "Errands", "2027-01-01", "", true),
        found("undated", "Archive last year's books"),
        found("group-only", "Choose next month's title", "Books", "2027-01-02"),
        found("later", "Book the car service", "Home", "2027-01-13"),
        found("evening", "Book a table", "", "2027-01-05", "19:00"),
        found("untimed", "Book meeting room", "Work", "2027-01-05"),
        found("morning", "Book the dentist", "Health", "2027-01-05", "08:15"),
    };
    // All seven tasks match. On 5 January 08:15 precedes 19:00, and the task with no time follows
    // both; the undated one comes after every dated title match. The group-only match is sixth
    // despite its 2 January date, and the completed task seventh, so both fall to the limit.
    EXPECT_EQ(search(tasks, {"book"}), (std::vector<std::string>{"morning", "evening", "untimed", "later", "undated"}));
    // The input order differs from the expected one. An undated title match still beats a dated
    // group match, and being completed outweighs both a title match and the earliest date.
    EXPECT_EQ(search({tasks[0], tasks[2], tasks[1]}, {"book"}), (std::vector<std::string>{"undated", "group-only", "done-soon"}));
    EXPECT_EQ(find_tasks(index_tasks(tasks), {"book"}, 2), (std::vector<std::string>{"morning", "evening"}));
}

TEST(ResultText, SaysWhenTheTaskIsDueAndItsGroupInBritishEnglish) {
    // The year appears only when it differs from the year of `today`, however near the date: 29
    // February 2028 shows it from 30 December 2027, while 31 December 2027 seen from 4 January
    // doesn't. A completed task shows no due date.
    const struct {
        SnapshotTask task;
        const char* today;
        const char* text;
    } cases[] = {
        {found("1", "t", "Home", "2027-01-08", "09:00"), "2027-01-04", "Due Fri 8 Jan 09:00 · Home"},
        {found("1", "t", "Home", "2027-01-08"), "2027-01-04", "Due Fri 8 Jan · Home"},
        {found("1", "t", "", "2028-02-29", "17:30"), "2027-12-30", "Due Tue 29 Feb 2028 17:30"},
        {found("1", "t", "Errands", "2027-01-01", "", true), "2027-01-04", "Completed · Errands"},
        {found("1", "t", "Website launch"), "2027-01-04", "Website launch"},
        {found("1", "t"), "2027-01-04", ""},
        {found("1", "t", "", "2027-12-31"), "2027-01-04", "Due Fri 31 Dec"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_task(c.task, c.today), c.text);
}

TEST(SnapshotFolder, IsTheSettingsFilesFolderAndIsNotCreated) {
    vantrel::testing::TempFolder temp;
    const struct {
        const char* name;
        std::optional<std::string> config;
    } cases[] = {
        {"XDG_CONFIG_HOME", (temp.path() / "config").string()},
        {"a relative XDG_CONFIG_HOME", "relative/config"},
        {"no XDG_CONFIG_HOME", std::nullopt},
    };
    for (const auto& c : cases) {
        // A separate home for each case, so a folder left by one can't affect the existence check
        // of another.
        const vantrel::testing::ScopedEnv home("HOME", (temp.path() / c.name).string());
        const vantrel::testing::ScopedEnv config("XDG_CONFIG_HOME", c.config.value_or(""));
        // The line above can only set an empty value; this removes the variable, so the case
        // covers an absent one.
        if (!c.config) unsetenv("XDG_CONFIG_HOME");
        const std::optional<std::filesystem::path> folder = app_config_folder();
        ASSERT_TRUE(folder) << c.name;
        // Checked before a `SettingsFile` is constructed, so the result reflects
        // `app_config_folder` alone.
        EXPECT_FALSE(std::filesystem::exists(*folder)) << c.name;
        // Compared with the library's own answer instead of a spelled-out path, since both have to
        // agree for the search to look where the settings are kept.
        EXPECT_EQ(*folder, *corvane::SettingsFile("app.pellory.list").folder()) << c.name;
    }
}

// Without a session bus no keyring answers, and the settings file is the token's only home.
TEST(SignInCheck, WithoutAKeyringATokenInTheSettingsFileIsTheSignIn) {
    vantrel::testing::TempFolder temp;
    vantrel::testing::ScopedEnv config("XDG_CONFIG_HOME", temp.path().string());
    const corvane::SettingsFile settings("app.pellory.list");
    // Nothing has been written to the fresh folder yet, so this covers a missing token.
    EXPECT_EQ(check_sign_in(settings, nullptr), SignIn::signed_out);
    for (const Json& token : {Json(""), Json(42), Json(nullptr)}) {
        // A failed write would leave the earlier state, which also reads as signed out, and the
        // check below would pass without trying this token.
        ASSERT_TRUE(settings.set("accountToken", token));
        EXPECT_EQ(check_sign_in(settings, nullptr), SignIn::signed_out) << token;
    }
    // Replaces the null left by the loop: of the values tried, only non-empty text counts as a
    // sign-in.
    ASSERT_TRUE(settings.set("accountToken", "kept-in-the-file"));
    EXPECT_EQ(check_sign_in(settings, nullptr), SignIn::signed_in);
}

}  // namespace
}  // namespace vantrel::search
