// The account commands where no credential store answers (this suite runs
// without a session bus): the token's home is the settings file.
#include "account_commands.h"
#include "account_home.h"
#include "snapshot_file.h"
#include "temp_folder.h"

#include <corvane/site_client.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::DevService;
using testing::run_command;

// Runs the account commands by name from a table filled in the constructor, then judges two
// things: the JSON or error a command returns, and what is left on disk. The settings file is read
// and written here directly, not through the commands, so a test can plant any state, even one the
// app would not write, and see exactly what a command changed. GoogleTest builds a new fixture for
// each test, so the commands are registered again every time.
class AccountCommands : public testing::AccountHomeTest {
protected:
    AccountCommands() { add_account_commands(table_, account_); }

    std::filesystem::path folder() const { return temp_.path() / "app.pellory.list"; }
    std::filesystem::path settings_path() const { return folder() / "settings.json"; }

    // A missing file reads as an empty string, which settings_map() cannot parse: Json::parse
    // throws on it. Tests that expect no file check for its existence instead.
    std::string settings_text() const {
        std::ifstream in(settings_path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    Json settings_map() const { return Json::parse(settings_text()); }
    // Replaces the whole settings map, as a person editing the file would.
    void write_settings(const Json& map) {
        // The folder is asked for first because an ofstream creates no directories. A failed
        // ASSERT here ends only this helper, not the test that called it.
        ASSERT_TRUE(settings_.folder());
        write_file(settings_path(), map.dump(2));
    }
    void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // Gives the error text of a command that should fail. A success is turned into a marked text
    // with the reply in it, so the comparison in the test fails and shows what came back. An empty
    // result is a real error with an empty message, which one exchange case expects.
    std::string failure(std::string_view name, const Json& record = Json::object()) {
        auto result = run(name, record);
        return result ? "(succeeded: " + result->dump() + ")" : result.error();
    }
};

TEST_F(AccountCommands, WithNoSettingsFileNothingIsSignedInAndSignOutLeavesAnEmptyObject) {
    ASSERT_FALSE(credentials_.available()) << "this suite needs a machine state without a credential store";
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
    EXPECT_EQ(run("account_whoami")->dump(), R"({"status":0,"body":null})");
    EXPECT_EQ(run("account_destinations")->dump(), R"({"status":0,"body":null})");
    // The three questions above must not create the file; only the sign-out below writes it, and
    // it does so even with nothing to forget.
    EXPECT_FALSE(std::filesystem::exists(settings_path()));

    ASSERT_EQ(run("account_sign_out")->dump(), "null");
    EXPECT_EQ(settings_text(), "{}");
    struct stat folder_stat{};
    struct stat file_stat{};
    ASSERT_EQ(stat(folder().c_str(), &folder_stat), 0);
    ASSERT_EQ(stat(settings_path().c_str(), &file_stat), 0);
    // The mask 07777 keeps the set-ID and sticky bits as well as the permissions, so the modes
    // must match exactly: folder and file are open to their owner alone.
    EXPECT_EQ(folder_stat.st_mode & 07777, 0700u);
    EXPECT_EQ(file_stat.st_mode & 07777, 0600u);
}

TEST_F(AccountCommands, UnusableTokensCountAsSignedOutAndSendNothing) {
    // The server would answer 200, so a request sent by mistake would show in the command's status
    // as well as in the count at the end.
    testing::CannedServer site(testing::http_reply(200, "application/json", "{}"));
    // An empty string, a number, null and an array: a token counts only when it is a string with
    // something in it.
    for (const Json& token : {Json(""), Json(5), Json(nullptr), Json::array()}) {
        write_settings({{"accountSite", site.address()}, {"accountToken", token}});
        EXPECT_EQ(run("account_signed_in")->dump(), "false") << token.dump();
        EXPECT_EQ(run("account_whoami")->dump(), R"({"status":0,"body":null})");
        EXPECT_EQ(run("account_destinations")->dump(), R"({"status":0,"body":null})");
        EXPECT_TRUE(run("account_sign_out"));
    }
    // Checked after the loop, so it covers the sign-outs too: with no usable token there is
    // nothing to tell the site.
    EXPECT_EQ(site.requests(), 0);
}

TEST_F(AccountCommands, AnAddressThatIsNotSecureSendsNothing) {
    const std::string refused = "The account site is not a secure address, so nothing was sent.";
    // In turn: plain HTTP to a host that is not local, a scheme in capitals, a local host with a
    // colon but no port, and a user name before the host.
    for (const char* site : {"http://example.org", "HTTPS://account.pellory.app", "http://localhost:", "https://a@b"}) {
        write_settings({{"accountSite", site}, {"accountToken", "t"}, {"accountState", {{"name", "Alex"}}}, {"uiTheme", "dark"}});
        EXPECT_EQ(failure("account_exchange", {{"code", "c"}, {"verifier", "v"}}), refused) << site;
        EXPECT_EQ(failure("account_whoami"), refused);
        EXPECT_EQ(failure("account_destinations"), refused);
        // Sign-out succeeds although the site cannot be told. The token and the remembered state
        // go, while the site address and the unrelated theme setting stay.
        ASSERT_TRUE(run("account_sign_out")) << site;
        EXPECT_EQ(settings_map(), (Json{{"accountSite", site}, {"uiTheme", "dark"}}));
    }
}

TEST_F(AccountCommands, ExchangeFailuresStoreNothing) {
    // The site's own error text is used whenever it is a string, even an empty one. Any other
    // body, such as the number 7 or HTML, falls back to the fixed message. A 200 without a
    // non-empty string token has a message of its own.
    struct Case {
        std::string reply;
        std::string expected;
    } cases[] = {
        {testing::http_reply(400, "application/json", R"({"error":"That code has expired."})"), "That code has expired."},
        {testing::http_reply(400, "application/json", R"({"error":""})"), ""},
        {testing::http_reply(400, "application/json", R"({"error":7})"), "The site would not issue a token."},
        {testing::http_reply(400, "text/html", "<html><body>Bad request</body></html>"), "The site would not issue a token."},
        {testing::http_reply(302, "text/html", ""), "The site would not issue a token."},
        {testing::http_reply(200, "application/json", R"({"token":""})"), "The site did not send a token."},
        {testing::http_reply(200, "application/json", R"({"token":12})"), "The site did not send a token."},
        {testing::http_reply(200, "text/plain", "token"), "The site did not send a token."},
    };
    for (const Case& c : cases) {
        testing::CannedServer site(c.reply);
        write_settings({{"accountSite", site.address()}});
        EXPECT_EQ(failure("account_exchange", {{"code", "c"}, {"verifier", "v"}}), c.expected) << c.reply;
        // The map written above holds only the site address, so a token found here could come only
        // from the failed exchange.
        EXPECT_FALSE(settings_map().contains("accountToken"));
        // Exactly one request shows that the failure came from the site's reply, not from a check
        // made before sending, and that nothing was retried.
        EXPECT_EQ(site.requests(), 1);
    }
}

TEST_F(AccountCommands, SignInWhoAmIDestinationsAndSignOutAgainstTheDevelopmentService) {
    DevService service({"--seed", "demo", "--auto-approve", "alex@example.com"});
    ASSERT_FALSE(service.address().empty());
    // The address is stored with a trailing slash: requests must still reach the right paths, and
    // the comparisons below expect the slash to be kept as written.
    write_settings({{"accountSite", service.address() + "/"}, {"accountState", {{"kept", true}}}});

    const auto key = testing::make_proof_key();
    const std::string code = testing::approved_code(service.address(), key);
    ASSERT_FALSE(code.empty());
    // The reply is null: the new token goes into the settings and is not handed back to the
    // caller.
    ASSERT_EQ(run("account_exchange", {{"code", code}, {"verifier", key.verifier}})->dump(), "null");
    const Json stored = settings_map();
    ASSERT_TRUE(stored.at("accountToken").is_string());
    const std::string first_token = stored.at("accountToken");
    EXPECT_FALSE(first_token.empty());
    EXPECT_EQ(stored.at("accountState"), (Json{{"kept", true}}));
    EXPECT_EQ(run("account_signed_in")->dump(), "true");

    // A spent code is refused with the site's own words.
    const std::string refusal = failure("account_exchange", {{"code", code}, {"verifier", key.verifier}});
    // Neither the fallback message nor an empty one, so the text must have come from the site.
    EXPECT_NE(refusal, "The site would not issue a token.");
    EXPECT_FALSE(refusal.empty());

    auto whoami = run("account_whoami");
    ASSERT_TRUE(whoami) << whoami.error();
    EXPECT_EQ(whoami->at("status"), 200);
    EXPECT_EQ(whoami->at("body").at("email"), "alex@example.com");
    // The whole reply is searched, so the token may not appear under any key.
    EXPECT_EQ(whoami->dump().find(first_token), std::string::npos);
    auto destinations = run("account_destinations");
    ASSERT_TRUE(destinations) << destinations.error();
    EXPECT_EQ(destinations->at("status"), 200);
    EXPECT_TRUE(destinations->at("body").at("destinations").is_array());

    // A second sign-in replaces the token and leaves the remembered state alone.
    const auto second_key = testing::make_proof_key();
    ASSERT_TRUE(run("account_exchange", {{"code", testing::approved_code(service.address(), second_key)}, {"verifier", second_key.verifier}}));
    EXPECT_NE(settings_map().at("accountToken"), first_token);
    EXPECT_EQ(settings_map().at("accountState"), (Json{{"kept", true}}));
    const std::string second_token = settings_map().at("accountToken");

    auto snapshot = snapshot_path(settings_);
    ASSERT_TRUE(snapshot);
    // Both the snapshot and its partial file are planted, so that sign-out has each of them to
    // delete.
    write_file(*snapshot, R"({"tokenTag":"x","entry":"y"})");
    write_file(partial_snapshot_path(*snapshot), "partial");
    ASSERT_EQ(run("account_sign_out")->dump(), "null");
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address() + "/"}}));
    EXPECT_FALSE(std::filesystem::exists(*snapshot));
    EXPECT_FALSE(std::filesystem::exists(partial_snapshot_path(*snapshot)));
    EXPECT_EQ(run("account_signed_in")->dump(), "false");

    // The site was told: the signed-out token no longer works there.
    write_settings({{"accountSite", service.address() + "/"}, {"accountToken", second_token}, {"accountState", {{"a", 1}}},
                    {"accountCache", {{"b", 2}}}, {"accountName", "Alex"}, {"uiTheme", "dark"}});
    // Destinations must be asked before whoami: the 401 to whoami clears the account, after which
    // destinations would send nothing and report status 0.
    auto destinations_after = run("account_destinations");
    ASSERT_TRUE(destinations_after);
    EXPECT_EQ(destinations_after->at("status"), 401);
    EXPECT_EQ(settings_map().at("accountToken"), second_token) << "destinations never signs out";
    auto refused = run("account_whoami");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->at("status"), 401);
    // A 401 to whoami forgets the token, state, cache and name together, but keeps the site
    // address and the theme.
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address() + "/"}, {"uiTheme", "dark"}}));
}

TEST_F(AccountCommands, SignOutFromASiteThatNeverAnswersStillForgetsWithinAFewSeconds) {
    testing::SilentServer site;
    write_settings({{"accountSite", site.address()}, {"accountToken", "t"}});
    auto snapshot = snapshot_path(settings_);
    ASSERT_TRUE(snapshot);
    write_file(*snapshot, "{}");

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run("account_sign_out")->dump(), "null");
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that sign-out really waited for the site instead of skipping it; the
    // upper one, that it gave up by itself. The steady clock is not moved by changes to the system
    // time.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 15s);
    EXPECT_EQ(settings_map(), (Json{{"accountSite", site.address()}}));
    EXPECT_FALSE(std::filesystem::exists(*snapshot));
}

TEST_F(AccountCommands, SignOutReportsASnapshotThatCannotBeDeleted) {
    write_settings({{"accountToken", "t"}, {"accountSite", testing::refused_address()}});
    auto snapshot = snapshot_path(settings_);
    ASSERT_TRUE(snapshot);
    // A directory with a file in it stands at the snapshot's path, so deleting it as a file fails,
    // and it could not be removed as an empty directory either. Error 21 is EISDIR on Linux.
    std::filesystem::create_directory(*snapshot);
    write_file(*snapshot / "inside", "x");
    EXPECT_EQ(failure("account_sign_out"), "Is a directory (os error 21)");
    EXPECT_FALSE(settings_map().contains("accountToken")) << "the account is forgotten all the same";
}

TEST_F(AccountCommands, AWhoAmIBodyNestedTooDeepIsNotJsonAndTheProcessStaysUp) {
    // 200,000 bytes of well-formed JSON, far below the reply size limit, so only the depth of
    // 100,000 can turn the body into null. The status is still passed on. A parser that recursed
    // once per level could run out of stack here.
    testing::CannedServer site(testing::http_reply(200, "application/json", std::string(100'000, '[') + std::string(100'000, ']')));
    write_settings({{"accountSite", site.address()}, {"accountToken", "tok"}});
    auto whoami = run("account_whoami");
    ASSERT_TRUE(whoami) << whoami.error();
    EXPECT_EQ(whoami->dump(), R"({"status":200,"body":null})");
}

TEST(AccountSiteClient, NoReplyTexts) {
    testing::SilentServer silent;
    // The fields are method, address, token, body and time limit. One second is enough here, as
    // the server stays silent and the limit itself is under test.
    auto slow = corvane::call_account_site({"GET", silent.address() + "/api/whoami/", "t", std::nullopt, 1s});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "Pellory took too long to answer.");

    auto refused = corvane::call_account_site({"GET", testing::refused_address() + "/api/whoami/", "t", std::nullopt, 5s});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Could not reach Pellory.");
}

TEST(AccountSiteClient, RepliesAreReadUpTo16MebibytesAndNoFurther) {
    // 16,777,216 bytes: a body of exactly this size is accepted, and one byte more is refused.
    constexpr std::size_t kLimit = 16 * 1024 * 1024;
    const std::string largest(kLimit, 'x');
    const struct {
        const char* name;
        std::string reply;
        bool accepted;
    } cases[] = {
        {"16 MiB announced", testing::http_reply(200, "application/json", largest), true},
        {"one byte more announced", testing::http_reply(200, "application/json", largest + "x"), false},
        {"one byte more, unannounced", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + largest + "x", false},
    };
    for (const auto& c : cases) {
        testing::CannedServer site(c.reply);
        auto reply = corvane::call_account_site({"GET", site.address() + "/api/whoami/", "t", std::nullopt, 20s});
        if (c.accepted) {
            ASSERT_TRUE(reply) << c.name << ": " << reply.error();
            // Only the size is compared: a failed comparison of the bodies would print megabytes.
            EXPECT_EQ(reply->body.size(), kLimit) << c.name;
        } else {
            ASSERT_FALSE(reply) << c.name;
            EXPECT_EQ(reply.error(), "The server response is too large") << c.name;
        }
    }
}

TEST(AccountSiteClient, SendsTheSuiteHeadersAndFollowsNoRedirect) {
    // The redirect's target is a live server, so following it would show twice: as a request
    // counted there, and as status 200 with the body "followed".
    testing::CannedServer elsewhere(testing::http_reply(200, "text/plain", "followed"));
    testing::CannedServer site("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.address() +
                               "/\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
    auto reply = corvane::call_account_site({"POST", site.address() + "/api/sign-out/", "tok", std::nullopt, 5s});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(reply->body, "moved");
    EXPECT_EQ(elsewhere.requests(), 0);
    // The headers are searched for with the line breaks around them, so a match is a whole header
    // line and not part of a longer one.
    const std::string request = site.last_request();
    EXPECT_TRUE(request.starts_with("POST /api/sign-out/ HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: Pellory/0.1.0\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Bearer tok\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("Content-Type"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n")) << "a sign-out sends no body: " << request;

    // The opposite case: a body but no token. Content-Type must now be present and Authorization
    // absent, so each header depends on its own field.
    testing::CannedServer token_site(testing::http_reply(200, "application/json", "{}"));
    ASSERT_TRUE(corvane::call_account_site({"POST", token_site.address() + "/api/token/", std::nullopt, R"({"code":"c"})", 5s}));
    const std::string exchange = token_site.last_request();
    EXPECT_NE(exchange.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << exchange;
    EXPECT_EQ(exchange.find("Authorization"), std::string::npos) << exchange;
    EXPECT_TRUE(exchange.ends_with("\r\n\r\n{\"code\":\"c\"}")) << exchange;
}

}  // namespace
}  // namespace vantrel
