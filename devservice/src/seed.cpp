/*
 * Fills a database with demonstration data: two accounts with groups, tasks, shares, a public
 * link, attachments and calendars. Dates are counted from the current day, so the data looks
 * current whenever it is made. seed_demo works just on a database without accounts and passes the
 * id from each insert on to the rows that depend on it, so accounts come before groups and groups
 * before tasks. fill_demo_account later tops up the demo account with generated tasks, using the
 * same add_task. Each of the two writes inside one transaction.
 */
#include "seed.h"

#include "access.h"
#include "crypto.h"
#include "time_rules.h"

#include <iterator>
#include <optional>
#include <vector>

namespace devservice {
namespace {

// Used for both accounts and for turning the local dates and times below into instants, so a
// deadline of 16:00 means 16:00 on the clock there.
constexpr const char* zone = "Europe/London";

// The task tables below fill this by position, so a new or moved field means changing each row.
// The text pointers are not owned and must stay valid until add_task returns.
struct TaskSeed {
    const char* title;
    const char* notes;
    std::optional<std::int64_t> category;
    int priority;
    std::optional<int> due_in_days;  // from today; nothing for an undated task
    const char* due_time;            // "" for any time that day
    std::optional<int> estimate;
    bool completed;
    bool auto_complete;
    std::vector<int> reminders_before;  // minutes before the deadline
};

// Returns the new id so that it can serve as the parent of the next group, which means a parent
// must be added before its children.
std::int64_t add_group(Database& db, std::int64_t owner, const char* name, const char* color,
                       std::optional<std::int64_t> parent) {
    auto s = db.prepare("INSERT INTO categories (owner_id, name, color, parent) VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, owner).bind(2, name).bind(3, color).bind(4, parent).run();
    return db.last_insert_id();
}

std::int64_t add_task(Database& db, std::int64_t owner, const std::string& today, const TaskSeed& t) {
    std::optional<std::string> due_date;
    // An offset of 0 is today and -2 is two days ago, which is how the overdue tasks are made.
    if (t.due_in_days) due_date = add_days(today, *t.due_in_days);
    std::optional<std::string> due_time;
    // A time is stored just when there is a date to go with it, and an empty string becomes null,
    // not an empty time.
    if (due_date && *t.due_time) due_time = t.due_time;
    auto s = db.prepare(R"sql(
INSERT INTO todos (owner_id, category, title, notes, priority, due_date, due_time, estimated_minutes, completed,
                   auto_complete)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10))sql");
    s.bind(1, owner).bind(2, t.category).bind(3, t.title).bind(4, t.notes).bind(5, t.priority);
    s.bind(6, due_date).bind(7, due_time);
    // Widens the optional int to the 64-bit optional used for binding, while keeping an absent
    // estimate null.
    s.bind(8, t.estimate ? std::optional<std::int64_t>(*t.estimate) : std::nullopt);
    s.bind(9, t.completed).bind(10, t.auto_complete).run();
    std::int64_t id = db.last_insert_id();
    // Reminders are counted back from the deadline, so an undated task gets none even if its row
    // lists some.
    if (due_date) {
        std::int64_t deadline = deadline_instant_ms(zone, *due_date, due_time);
        for (int minutes : t.reminders_before) {
            auto r = db.prepare("INSERT INTO reminders (todo_id, remind_at) VALUES (?1, ?2)");
            // For a 16:00 deadline, 60 and 15 give reminders at 15:00 and 15:45 local time,
            // written in UTC. The LL suffix makes the product 64-bit before it is subtracted.
            r.bind(1, id).bind(2, format_instant_utc(deadline - minutes * 60000LL)).run();
        }
    }
    return id;
}

void share(Database& db, const char* column, std::int64_t target, const char* email, const char* access,
           const char* status) {
    auto s = db.prepare(std::string("INSERT INTO shares (") + column +
                        ", email, access, status, invite_slug) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, target).bind(2, email).bind(3, access).bind(4, status).bind(5, random_secret()).run();
}

void attach(Database& db, std::int64_t todo, const char* name, const std::string& content) {
    auto s = db.prepare("INSERT INTO attachments (todo_id, name, size_bytes, content) VALUES (?1, ?2, ?3, ?4)");
    // The recorded size is the length of the string in bytes, not characters, taken from the same
    // content that is bound as the blob.
    s.bind(1, todo).bind(2, name).bind(3, static_cast<std::int64_t>(content.size())).bind_blob(4, content).run();
}

std::int64_t add_feed(Database& db, std::int64_t account, const char* name, const char* colour) {
    auto s = db.prepare("INSERT INTO calendar_feeds (account_id, name, colour) VALUES (?1, ?2, ?3)");
    s.bind(1, account).bind(2, name).bind(3, colour).run();
    return db.last_insert_id();
}

// Stores each end of the event twice, as text in the local zone and as milliseconds. Both come
// from the same instant here, so they cannot disagree.
void add_event(Database& db, std::int64_t feed, const char* summary, const char* location, std::int64_t start_ms,
               std::int64_t end_ms, bool all_day) {
    auto s = db.prepare(R"sql(
INSERT INTO calendar_events (feed_id, summary, starts_at, ends_at, starts_ms, ends_ms, all_day, location)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))sql");
    s.bind(1, feed).bind(2, summary).bind(3, format_instant_in_zone(zone, start_ms));
    s.bind(4, format_instant_in_zone(zone, end_ms)).bind(5, start_ms).bind(6, end_ms).bind(7, all_day);
    s.bind(8, location).run();
}

// The start is counted in minutes from local midnight, so 9 * 60 + 30 is 09:30. The length is
// added to the instant, so an event keeps its real duration even across a clock change.
void timed_event(Database& db, std::int64_t feed, const char* summary, const char* location, const std::string& day,
                 int start_minute, int minutes) {
    std::int64_t start = local_to_instant_ms(zone, day, start_minute);
    add_event(db, feed, summary, location, start, start + minutes * 60000LL, false);
}

void all_day_event(Database& db, std::int64_t feed, const char* summary, const char* location, const std::string& day,
                   int days) {
    // The end is the midnight after the last day: two days starting on a Wednesday end as Friday
    // begins. Each midnight is worked out in local time, because a day with a clock change is not
    // 24 hours long.
    add_event(db, feed, summary, location, local_to_instant_ms(zone, day, 0),
              local_to_instant_ms(zone, add_days(day, days), 0), true);
}

// Monday 0 .. Sunday 6 of a date key.
int weekday(const std::string& day) {
    // UTC has no clock changes, so each date is an exact multiple of 86400000 ms and the division
    // leaves no remainder.
    std::int64_t ms = local_to_instant_ms("UTC", day, 0);
    std::int64_t days = ms / 86400000;
    // Day 0 gives (0 + 7 + 3) % 7 = 3, a Thursday. The added 7 is for dates before 1970, where the
    // C++ remainder is negative: day -1 gives (-1 + 7 + 3) % 7 = 2, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 3) % 7);  // 1970-01-01 was a Thursday
}

void seed_calendar(Database& db, std::int64_t alex, std::int64_t sam, const std::string& today) {
    std::int64_t work = add_feed(db, alex, "Work calendar", "#0ea5e9");
    std::int64_t family = add_feed(db, alex, "Family", "#f59e0b");
    // Steps back to the Monday of the current week: on a Wednesday, weekday gives 2 and the date
    // moves back two days.
    std::string monday = add_days(today, -weekday(today));
    // Covers the past week and six weeks from today, 49 days in all. The work events fill the
    // whole span, while the family ones start from today.
    for (int d = -7; d < 42; ++d) {
        std::string day = add_days(today, d);
        int wd = weekday(day);
        if (wd < 5) timed_event(db, work, "Team stand-up", "Video call", day, 9 * 60 + 30, 15);
        if (wd == 1) timed_event(db, work, "One-to-one with Priya", "Room 4.12", day, 14 * 60, 30);
        if (wd == 3) timed_event(db, work, "Design review", "Studio", day, 11 * 60, 90);
        if (wd == 5 && d >= 0) timed_event(db, family, "Swimming lesson", "Leisure centre", day, 10 * 60, 45);
        // Picks every other Sunday: one at d = 3 passes, d = 10 does not, and d = 17 does, since
        // 17 % 14 is 3. The d >= 0 test comes first, so the remainder is not negative.
        if (wd == 6 && d >= 0 && d % 14 < 7) timed_event(db, family, "Dinner with Mum and Dad", "Home", day, 18 * 60 + 30, 150);
    }
    // Offsets from Monday fix the weekday whatever today is: 9 days on is Wednesday of next week.
    timed_event(db, work, "Quarterly planning", "Main hall", add_days(monday, 9), 13 * 60, 180);
    timed_event(db, work, "Client workshop", "Client office", today, 15 * 60, 60);
    all_day_event(db, work, "Company offsite", "Lake Hotel", add_days(monday, 16), 2);
    all_day_event(db, family, "Grandma's birthday", "", add_days(today, 3), 1);
    all_day_event(db, family, "School holiday", "", add_days(monday, 25), 5);
    // Crosses midnight: drawn on both days.
    std::int64_t train = local_to_instant_ms(zone, add_days(today, 5), 22 * 60 + 30);
    // Leaves at 22:30 and lasts 8 hours 15 minutes, so it normally arrives at 06:45 the next
    // morning. It calls add_event directly because the start instant is already known.
    add_event(db, family, "Night train to Edinburgh", "King's Cross", train, train + (8 * 60 + 15) * 60000LL, false);
    timed_event(db, family, "Dentist", "Smile Dental, High Street", add_days(today, 8), 8 * 60 + 15, 30);

    std::int64_t sams = add_feed(db, sam, "Sam's calendar", "#7c3aed");
    // Adds six weekly meetings, on days 2, 9, 16, 23, 30 and 37 from today.
    for (int d = 0; d < 42; d += 7) timed_event(db, sams, "Book club", "Library café", add_days(today, d + 2), 19 * 60, 90);
}

}  // namespace

// Leaves the week start and weekend settings to the schema's defaults. Username and email are
// unique there, so a repeated one cannot be inserted.
std::int64_t add_account(Database& db, const std::string& username, const std::string& name, const std::string& email,
                         const std::string& timezone) {
    auto s = db.prepare(
        "INSERT INTO accounts (username, name, email, timezone, quota_bytes) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, username).bind(2, name).bind(3, email).bind(4, timezone).bind(5, demo_quota_bytes).run();
    return db.last_insert_id();
}

void seed_demo(Database& db, std::int64_t now_ms) {
    auto existing = db.prepare("SELECT COUNT(*) FROM accounts");
    existing.step();
    // Any account at all stops the seeding, so running this again neither duplicates the demo data
    // nor touches a database in use.
    if (existing.integer(0) > 0) return;

    // Everything is committed together at the end. A half-finished seed left in the database would
    // contain an account, and the count above would then stop the next attempt from completing it.
    Transaction tx(db);
    // Today is the date in the demo zone, not in UTC. The two differ around midnight in summer,
    // and each offset below is counted from this one.
    std::string today = local_date_time(zone, now_ms).substr(0, 10);
    std::int64_t alex = add_account(db, "alex", "Alex Morgan", demo_email, zone);
    std::int64_t sam = add_account(db, "sam", "Sam Rivera", demo_partner_email, zone);

    // Three levels deep under Work, so that nested groups are represented in the demo.
    std::int64_t work = add_group(db, alex, "Work", "#2563eb", std::nullopt);
    std::int64_t projects = add_group(db, alex, "Projects", "#4f46e5", work);
    std::int64_t launch = add_group(db, alex, "Website launch", "#7c3aed", projects);
    std::int64_t home = add_group(db, alex, "Home", "#16a34a", std::nullopt);
    std::int64_t errands = add_group(db, alex, "Errands", "#65a30d", home);
    std::int64_t health = add_group(db, alex, "Health", "#db2777", std::nullopt);

    std::int64_t roadmap = add_group(db, sam, "Team roadmap", "#0891b2", std::nullopt);
    std::int64_t q1 = add_group(db, sam, "First quarter", "#0e7490", roadmap);
    std::int64_t books = add_group(db, sam, "Book club", "#ea580c", std::nullopt);
    std::int64_t garden = add_group(db, sam, "Garden", "#15803d", std::nullopt);

    // The order of the rows is relied on further down: alex_ids[0] is the quarterly report and
    // alex_ids[10] the launch checklist, and both receive attachments. Add new rows at the end, or
    // adjust those indexes.
    const std::vector<TaskSeed> alex_tasks = {
        {"Prepare the quarterly report", "Numbers from finance are in the shared drive.\nKeep it to ten slides.", work, 3, 0, "16:00", 120, false, false, {60, 15}},
        {"Reply to Jordan about the budget", "", work, 2, 0, "11:30", 15, false, false, {10}},
        {"Book meeting room for Thursday", "", work, 1, 1, "", std::nullopt, false, false, {}},
        {"Review pull requests", "Two from the mobile team are waiting.", work, 2, 0, "", 45, false, false, {}},
        {"Submit expense claim", "Taxi receipts from the conference.", work, 2, -2, "17:00", 20, false, false, {30}},
        {"Update the team wiki", "", work, 1, -1, "", 30, true, false, {}},
        {"Send weekly status update", "", work, 2, -1, "15:00", 20, false, true, {}},
        {"Plan the sprint", "Bring the velocity chart.", projects, 3, 2, "10:00", 90, false, false, {30}},
        {"Write the API migration guide", "Cover the pagination change and the new error bodies.", projects, 2, 4, "", 240, false, false, {}},
        {"Archive last year's project files", "", projects, 1, std::nullopt, "", 60, false, false, {}},
        {"Finalise launch checklist", "", launch, 3, 1, "12:00", 60, false, false, {60}},
        {"Proofread the landing page", "Check the pricing table twice.", launch, 2, 3, "", 45, false, false, {}},
        {"Schedule launch announcement", "", launch, 2, 6, "09:00", 15, false, true, {1440, 60}},
        {"Test the sign-up flow on mobile", "", launch, 3, 0, "14:00", 60, true, false, {}},
        {"Pay the electricity bill", "", home, 3, 0, "18:00", 10, false, false, {120}},
        {"Fix the dripping kitchen tap", "Washers are in the drawer under the sink.", home, 1, 5, "", 30, false, false, {}},
        {"Water the plants", "", home, 1, -1, "08:00", 10, false, true, {}},
        {"Book the car service", "", home, 2, 9, "", 15, false, false, {}},
        {"Sort out the spare room", "", home, 1, std::nullopt, "", 180, false, false, {}},
        {"Buy birthday present for Grandma", "She mentioned the gardening book.", errands, 3, 2, "", 45, false, false, {1440}},
        {"Pick up dry cleaning", "", errands, 1, 1, "17:30", 20, false, false, {}},
        {"Return library books", "", errands, 2, -3, "", 15, true, false, {}},
        {"Post the parcel to Lisbon", "", errands, 2, 0, "12:30", 20, false, false, {}},
        {"Dentist check-up", "Bring the insurance card.", health, 2, 8, "08:15", 30, false, false, {1440, 60}},
        {"Morning run", "", health, 1, 1, "07:00", 40, false, false, {15}},
        {"Renew gym membership", "", health, 2, 12, "", 10, false, false, {}},
        {"Take vitamin D", "", health, 1, 0, "09:00", 1, false, true, {}},
        {"Call the bank about the mortgage", "", std::nullopt, 3, 0, "10:00", 30, false, false, {15}},
        {"Read the novel for book club", "", std::nullopt, 1, 7, "", 300, false, false, {}},
        {"Think about holiday destinations", "", std::nullopt, 1, std::nullopt, "", std::nullopt, false, false, {}},
        {"Renew passport", "Photo booth at the post office.", std::nullopt, 3, 20, "", 60, false, false, {10080}},
    };
    std::vector<std::int64_t> alex_ids;
    for (const auto& t : alex_tasks) alex_ids.push_back(add_task(db, alex, today, t));

    // Positions 7 and 8, the summer trip and the projector, are shared one by one below, so rows
    // should not be inserted before them without changing the indexes.
    const std::vector<TaskSeed> sam_tasks = {
        {"Draft the roadmap for next quarter", "", roadmap, 3, 3, "17:00", 120, false, false, {}},
        {"Collect feedback from support", "", roadmap, 2, 1, "", 60, false, false, {}},
        {"Estimate the search rewrite", "", q1, 2, 6, "", 90, false, false, {}},
        {"Hire a second designer", "", q1, 3, 14, "", std::nullopt, false, false, {}},
        {"Choose next month's book", "", books, 1, 4, "", 15, false, false, {}},
        {"Book the café table", "", books, 2, 2, "12:00", 10, true, false, {}},
        {"Prune the roses", "", garden, 1, 6, "", 60, false, false, {}},
        {"Plan the summer trip", "Compare train and ferry options.", std::nullopt, 2, 30, "", 120, false, false, {}},
        {"Lend Alex the projector", "", std::nullopt, 1, 2, "19:00", 10, false, false, {}},
    };
    std::vector<std::int64_t> sam_ids;
    for (const auto& t : sam_tasks) sam_ids.push_back(add_task(db, sam, today, t));

    // Between them the shares cover both directions, tasks and groups, read and write, waiting and
    // accepted. The waiting ones addressed to the demo email are what that account finds under its
    // invitations.
    share(db, "category_id", roadmap, demo_email, "write", "accepted");
    share(db, "category_id", books, demo_email, "read", "accepted");
    share(db, "todo_id", sam_ids[8], demo_email, "read", "accepted");
    share(db, "category_id", garden, demo_email, "read", "waiting");
    share(db, "todo_id", sam_ids[7], demo_email, "write", "waiting");
    share(db, "category_id", home, demo_partner_email, "write", "accepted");
    share(db, "todo_id", alex_ids[0], "jordan@example.com", "read", "waiting");

    // Completed tasks are hidden on this link, so the library books task, the finished one among
    // the errands, stays off the page.
    auto link = db.prepare("INSERT INTO public_links (category_id, slug, is_active, show_completed) VALUES (?1, ?2, 1, 0)");
    link.bind(1, errands).bind(2, random_secret()).run();

    attach(db, alex_ids[0], "report-outline.txt",
           "Quarterly report\n\n1. Highlights\n2. Revenue by region\n3. Hiring\n4. Risks and next steps\n");
    attach(db, alex_ids[0], "figures.csv", "region,revenue,growth\nNorth,1240000,4.2\nSouth,980000,3.1\nWest,1510000,6.8\n");
    attach(db, alex_ids[10], "launch-checklist.md",
           "# Launch checklist\n\n- [x] DNS\n- [ ] Analytics\n- [ ] Status page\n- [ ] Press kit\n");
    attach(db, sam_ids[0], "roadmap-notes.txt", "Themes: search, onboarding, reliability.\n");

    seed_calendar(db, alex, sam, today);
    tx.commit();
}

// Raises the number of tasks the demo account can see to the given total. It returns false when
// that account does not exist, and true without changes when there are already enough.
bool fill_demo_account(Database& db, int total, std::int64_t now_ms) {
    auto account = account_by_email(db, demo_email);
    if (!account) return false;
    std::int64_t alex = account->id;
    // Tasks shared with the account count as well as its own. With 40 visible and a total of 100,
    // the loop below adds 60.
    auto count = static_cast<std::int64_t>(visible_todos(db, *account).size());
    if (count >= total) return true;

    // Just the account's own groups are used, so generated tasks do not land in groups that others
    // share with it.
    std::vector<std::int64_t> groups;
    auto own = db.prepare("SELECT id FROM categories WHERE owner_id = ?1 ORDER BY id");
    own.bind(1, alex);
    while (own.step()) groups.push_back(own.integer(0));

    static const char* const words[] = {"Call", "Anna", "about", "the", "report", "Fix", "sync", "Plan", "trip",
                                        "Review", "draft", "Pay", "rent", "Book", "dentist", "order", "invoice",
                                        "Q3", "garden", "slides", "budget", "team", "notes", "flat"};
    static const char* const times[] = {"08:00", "09:30", "11:00", "12:15", "14:00", "15:45", "17:30", "19:00"};
    static const std::optional<int> estimates[] = {std::nullopt, 15, 30, 60, 90};
    // Seeded by how many tasks exist, so that the same fill gives the same tasks.
    std::uint32_t state = static_cast<std::uint32_t>(count) * 2654435761u + 11u;
    // Returns a number from 0 to n - 1, so n must not be zero. The state wraps at 32 bits by
    // unsigned arithmetic, and the lowest eight bits are dropped because they repeat quickly in
    // this kind of generator. Each call moves the state on, so adding, removing or reordering
    // calls changes the tasks that follow.
    auto next = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };

    Transaction tx(db);
    std::string today = local_date_time(zone, now_ms).substr(0, 10);
    for (; count < total; ++count) {
        std::string title;
        // The word count is drawn once, before the loop, and is from 2 to 5. Words can repeat
        // within a title.
        for (std::uint32_t w = 0, n = 2 + next(4); w < n; ++w) {
            if (!title.empty()) title += ' ';
            title += words[next(std::size(words))];
        }
        // Value initialisation leaves the group, due date and reminders empty and auto_complete
        // false, so fields not set below have defined values.
        TaskSeed t{};
        // Points into title, which lives until the end of this turn of the loop and so outlasts
        // the add_task call.
        t.title = title.c_str();
        t.notes = next(4) == 0 ? "Bring the numbers from last week." : "";
        // The empty test must stay first, because next(0) would divide by zero. When there are
        // groups, about two tasks in three are put in one.
        if (!groups.empty() && next(3) != 0) t.category = groups[next(static_cast<std::uint32_t>(groups.size()))];
        t.priority = 1 + static_cast<int>(next(3));
        // One task in five stays undated. The others draw 0 to 120 and subtract 60, which spreads
        // them from 60 days ago to 60 days ahead.
        if (next(5) != 0) t.due_in_days = static_cast<int>(next(121)) - 60;
        // A time may be drawn for an undated task too, and add_task then leaves it out.
        t.due_time = next(2) == 0 ? times[next(std::size(times))] : "";
        t.estimate = estimates[next(std::size(estimates))];
        t.completed = next(6) == 0;
        add_task(db, alex, today, t);
    }
    tx.commit();
    return true;
}

}  // namespace devservice
