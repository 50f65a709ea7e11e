// The service's pure rules: options, the proof key, sign-in return addresses,
// date and time shapes, and field validation.
#include "crypto.h"
#include "options.h"
#include "records.h"
#include "sign_in_rules.h"
#include "time_rules.h"
#include "validation.h"

#include <gtest/gtest.h>

namespace devservice {
namespace {

TEST(Options, ReadsEveryOptionAndRefusesBadValues) {
    auto parsed = parse_options({"--port", "8123", "--db", "/tmp/x.db", "--seed", "demo", "--page-size", "5",
                                 "--auto-approve", "alex@example.com", "--test-hooks"});
    // The result holds either the options or an error message, so its type has to be checked
    // before the options are taken out.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const auto& o = std::get<Options>(parsed);
    EXPECT_EQ(o.port, 8123);
    EXPECT_EQ(o.db, "/tmp/x.db");
    EXPECT_EQ(o.seed, Seed::demo);
    EXPECT_EQ(o.page_size, 5);
    EXPECT_EQ(o.auto_approve, "alex@example.com");
    EXPECT_TRUE(o.test_hooks);

    auto defaults = std::get<Options>(parse_options({}));
    EXPECT_EQ(defaults.port, 0);
    EXPECT_EQ(defaults.db, ":memory:");
    EXPECT_EQ(defaults.seed, Seed::none);

    // 70000 is above the highest port, 65535. "12x" has to fail as a whole rather than be read as
    // 12, and a lone "--port" has to be refused without reading past the end of the list.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--port", "70000"}, {"--port"}, {"--seed", "all"},
                                                                 {"--page-size", "0"}, {"--auto-approve", "alex"},
                                                                 {"--verbose"}, {"--port", "12x"}}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parse_options(bad))) << bad[0];
    }
}

TEST(ProofKey, MatchesTheWorkedExampleOfRfc7636) {
    const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    // The length is passed explicitly because the array has no closing zero byte. 32 octets are
    // 256 bits, which at 6 bits a character make 43 characters without padding.
    std::string verifier = base64url(std::string(reinterpret_cast<const char*>(octets), sizeof octets));
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_TRUE(is_pkce_text(verifier));
    EXPECT_FALSE(is_pkce_text("short"));
    // This text has the right length, 43, so only the character itself can be the reason for
    // refusing it.
    EXPECT_FALSE(is_pkce_text(std::string(43, '+')));
}

TEST(SignInRules, AcceptsOnlyTheLoopbackListenerOrTheAppLink) {
    struct Case {
        std::string redirect;
        std::string app;
        bool allowed;
    };
    // Most refused rows change one part of an accepted address: the port, host, scheme, path or
    // query. Ports must lie between 1 and 65535, and an app link must belong to the app that asks.
    // The row with 127.0.0.1.evil.example shows why the host has to be compared whole: it begins
    // with the loopback address but names another machine.
    const Case cases[] = {
        {"http://127.0.0.1:41234/callback", "list", true},
        {"http://127.0.0.1:1/callback", "list", true},
        {"pellory-list://account/callback", "list", true},
        {"pellory-notes://account/callback", "list", false},
        {"http://127.0.0.1:70000/callback", "list", false},
        {"http://127.0.0.1:0/callback", "list", false},
        {"http://localhost:41234/callback", "list", false},
        {"https://127.0.0.1:41234/callback", "list", false},
        {"http://127.0.0.1:41234/callback/../steal", "list", false},
        {"http://127.0.0.1:41234/callback?next=x", "list", false},
        {"http://127.0.0.1.evil.example:41234/callback", "list", false},
        {"https://evil.example/callback", "list", false},
        {"", "list", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_redirect(c.redirect, c.app), c.allowed) << c.redirect;

    SignInRequest good{"http://127.0.0.1:5000/callback", "List on Linux", "list",
                       "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "abc"};
    // The check gives back a problem if there is one, so a false result means the request is
    // accepted.
    EXPECT_FALSE(check_sign_in_request(good));
    // Each variant is a copy of the good request with one field spoiled, so a refusal can only
    // come from that field.
    auto no_state = good;
    no_state.state.clear();
    EXPECT_TRUE(check_sign_in_request(no_state));
    auto bad_challenge = good;
    bad_challenge.challenge = "plain";
    EXPECT_TRUE(check_sign_in_request(bad_challenge));
    // The code is percent-encoded, so the slash in "c/d" becomes %2F and cannot be taken for part
    // of the address. The state goes back unchanged for the app to compare.
    EXPECT_EQ(approved_address(good, "c/d"), "http://127.0.0.1:5000/callback?code=c%2Fd&state=abc");
    EXPECT_EQ(denied_address(good), "http://127.0.0.1:5000/callback?error=access_denied&state=abc");
}

TEST(TimeRules, ChecksDateAndTimeShapes) {
    EXPECT_TRUE(is_date_key("2024-02-29"));
    // 2023 is not a leap year, so its 29 February does not exist. The other rows lack the leading
    // zeros, name a 13th month, carry a time as well, or are empty.
    for (const char* bad : {"2023-02-29", "2024-2-9", "2024-13-01", "2024-02-29T10:00", ""}) {
        EXPECT_FALSE(is_date_key(bad)) << bad;
    }
    for (const char* good : {"00:00", "23:59", "08:15:30"}) EXPECT_TRUE(is_time_of_day(good)) << good;
    // Hours need two digits and end at 23, minutes and seconds end at 59. Seconds may be left out,
    // but then the colon before them has to go too.
    for (const char* bad : {"24:00", "9:00", "12:60", "12:00:60", "12:00:"}) EXPECT_FALSE(is_time_of_day(bad)) << bad;
}

TEST(TimeRules, ParsesInstantsWithTheirOffsets) {
    auto utc = parse_instant_ms("2026-01-31T09:00:00.000Z");
    ASSERT_TRUE(utc);
    // 10:00 at one hour ahead of UTC is 09:00 UTC, so both texts must give the same number.
    EXPECT_EQ(parse_instant_ms("2026-01-31T10:00:00+01:00"), utc);
    EXPECT_EQ(parse_instant_ms("2026-01-31T09:00Z"), utc);
    // Five milliseconds more shows that the fraction is kept and padded to three digits, as .005.
    EXPECT_EQ(format_instant_utc(*utc + 5), "2026-01-31T09:00:00.005Z");
    // A time without an offset is refused because it does not fix one instant, and the hours of an
    // offset need two digits.
    for (const char* bad : {"2026-01-31", "2026-01-31T09:00:00", "2026-01-31T25:00:00Z", "2026-01-31T09:00:00+1:00"}) {
        EXPECT_FALSE(parse_instant_ms(bad)) << bad;
    }
}

TEST(TimeRules, PlacesDeadlinesInTheAccountsZone) {
    // London is on summer time (UTC+1) in July.
    EXPECT_EQ(format_instant_utc(deadline_instant_ms("Europe/London", "2026-07-01", std::string("09:30"))),
              "2026-07-01T08:30:00.000Z");
    // Without a time the deadline is the start of the next day.
    EXPECT_EQ(format_instant_utc(deadline_instant_ms("America/Chicago", "2026-01-31", std::nullopt)),
              "2026-02-01T06:00:00.000Z");
    EXPECT_TRUE(is_zone_name("Europe/London"));
    EXPECT_FALSE(is_zone_name("Mars/Olympus"));
    // Zone data is commonly kept in files named after the zones, so a name that climbs out of a
    // folder must not count as one.
    EXPECT_FALSE(is_zone_name("../../etc/passwd"));
}

TEST(Validation, NamesEveryFaultyTaskField) {
    struct Case {
        const char* body;
        bool creating;
        std::vector<std::string> faulty;
    };
    // An empty object lacks a title when a task is created, but is a valid change that alters
    // nothing. A title that is null or blank is faulty even in a change. The rows with 10080 and
    // 10081 mark the highest number of minutes allowed.
    const Case cases[] = {
        {R"({"title": "Write"})", true, {}},
        {R"({})", true, {"title"}},
        {R"({})", false, {}},
        {R"({"title": "   "})", false, {"title"}},
        {R"({"title": null})", false, {"title"}},
        {R"({"priority": 4, "estimated_minutes": 0, "due_date": "2024-02-30"})", false,
         {"due_date", "estimated_minutes", "priority"}},
        {R"({"estimated_minutes": 10081})", false, {"estimated_minutes"}},
        {R"({"estimated_minutes": 10080, "priority": 1, "due_time": "08:15:30"})", false, {}},
        {R"({"due_time": "9:00", "completed": "yes", "auto_complete": 1})", false, {"auto_complete", "completed", "due_time"}},
        {R"({"category": "x", "reminder_times": ["tomorrow"]})", false, {"category", "reminder_times"}},
        {R"({"reminder_times": "2026-01-31T09:00:00Z"})", false, {"reminder_times"}},
    };
    for (const auto& c : cases) {
        FieldErrors errors;
        read_todo_changes(nlohmann::json::parse(c.body), c.creating, errors);
        std::vector<std::string> faulty;
        for (const auto& [field, problems] : errors) faulty.push_back(field);
        // The lists are compared in order, so the expected names in each row have to stand in the
        // order the errors are walked, which is alphabetical here.
        EXPECT_EQ(faulty, c.faulty) << c.body;
    }

    FieldErrors errors;
    read_todo_changes({{"title", std::string(255, 'a')}}, true, errors);
    EXPECT_TRUE(errors.empty());
    // Reuses the same errors object, which was just found empty, so the message can only come from
    // this call.
    read_todo_changes({{"title", std::string(256, 'a')}}, true, errors);
    EXPECT_EQ(errors["title"].at(0), "Ensure this field has no more than 255 characters.");
    FieldErrors accents;
    read_todo_changes({{"title", std::string(127, 'a') + std::string("\u00e9\u00e9\u00e9")}}, true, accents);
    EXPECT_TRUE(accents.empty()) << "characters, not bytes, are counted";
}

TEST(Validation, CapsRemindersAndDropsDuplicates) {
    nlohmann::json times = nlohmann::json::array();
    // Makes 21 different times from 09:00 to 09:20, one more than allowed. They all differ, so
    // dropping duplicates cannot bring the list under the limit. Minutes below 10 get a leading
    // zero to keep the time valid.
    for (int i = 0; i < 21; ++i) times.push_back("2026-01-31T09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z");
    FieldErrors errors;
    read_todo_changes({{"reminder_times", times}}, false, errors);
    EXPECT_EQ(errors["reminder_times"].at(0), "Set at most 20 reminders.");

    FieldErrors none;
    // The first two texts are the same instant, 09:00 UTC, written in two ways. Two of the three
    // remain, so duplicates are found by instant and not by text.
    auto changes = read_todo_changes(
        {{"reminder_times", {"2026-01-31T10:00:00+01:00", "2026-01-31T09:00:00.000Z", "2026-01-31T08:00:00Z"}}}, false,
        none);
    // Has to hold before the list of reminders is read through the pointer-like access below.
    ASSERT_TRUE(none.empty());
    EXPECT_EQ(changes.reminder_times->size(), 2u);
}

TEST(Validation, ChecksGroupsAndProfiles) {
    FieldErrors errors;
    read_category_changes({{"name", std::string(61, 'g')}, {"color", "teal"}, {"parent", 0}}, true, errors);
    // One error for each of the three fields: the long name, the colour that is not a hex code,
    // and the parent 0.
    EXPECT_EQ(errors.size(), 3u);
    FieldErrors fine;
    // A null parent is accepted where 0 was not, and hex digits may mix upper and lower case. The
    // spaces around the name are trimmed.
    auto group = read_category_changes({{"name", "  Home  "}, {"color", "#A0b1C2"}, {"parent", nullptr}}, true, fine);
    EXPECT_TRUE(fine.empty());
    EXPECT_EQ(group.name, "Home");

    FieldErrors profile;
    // The text "no" is not taken as false: the field needs a real boolean. Day 7 is refused, while
    // the account test stores 6.
    read_profile_changes({{"week_starts_on", 7}, {"show_weekend", "no"}, {"timezone", "Mars/Olympus"}}, profile);
    EXPECT_EQ(profile.size(), 3u);
    EXPECT_EQ(profile["timezone"].at(0), "Choose a valid time zone, such as Europe/London.");
}

TEST(Records, WordsSizesAndReminderLeads) {
    // Units step by 1024: 1023 is still given in whole bytes, and 1536 / 1024 gives 1.5 KB. Larger
    // units show one decimal even when it is zero, as in 25.0 MB.
    EXPECT_EQ(size_label(1), "1 byte");
    EXPECT_EQ(size_label(1023), "1023 bytes");
    EXPECT_EQ(size_label(1536), "1.5 KB");
    EXPECT_EQ(size_label(25LL * 1024 * 1024), "25.0 MB");
    EXPECT_EQ(reminder_label(0), "Due now");
    EXPECT_EQ(reminder_label(15 * 60000), "Due in 15 minutes");
    // Leads are given in milliseconds, so 60 * 60000 is 60 minutes, which is worded as one hour in
    // the singular.
    EXPECT_EQ(reminder_label(60 * 60000), "Due in 1 hour");
    EXPECT_EQ(reminder_label(3 * 24 * 60 * 60000LL), "Due in 3 days");
}

}  // namespace
}  // namespace devservice
