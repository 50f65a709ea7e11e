// The account site over real HTTP: the sign-in page, the proof-key exchange
// and the routes that describe or end a session.
#include "crypto.h"
#include "fixture.h"

#include <regex>

namespace devservice::testing {
namespace {

// The tests walk the sign-in in its real order. A GET of the authorize page yields a ticket,
// posting the ticket with a decision yields a redirect carrying a code, and the code together with
// the verifier is exchanged for a token. The service sees only the challenge derived from the
// verifier until that last step, which is what ties the exchange to the page that was opened.
// approve covers the browser's half and exchange the app's half, so a test can spoil one and keep
// the other intact.
class SignInTest : public ServiceTest {
protected:
    // GoogleTest builds a new fixture object for each test, so each gets its own verifier. 32
    // bytes are 256 bits, which take 43 characters at six bits each.
    std::string verifier_ = base64url(random_bytes(32));

    // Opens the sign-in page and approves it as Alex; gives the code the browser comes back with.
    std::string approve(const std::string& challenge) {
        auto c = client();
        auto page = c.Get("/account/authorize/",
                          httplib::Params{{"redirect", "http://127.0.0.1:41234/callback"}, {"device", "List on Linux"},
                                          {"app", "list"}, {"challenge", challenge}, {"state", "st-1"}},
                          httplib::Headers{});
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a string.
        EXPECT_EQ(page->status, 200);
        std::smatch ticket;
        // The match keeps iterators into page->body, so page has to stay alive as long as ticket
        // is read. Group 1 is the text between the quotes.
        EXPECT_TRUE(std::regex_search(page->body, ticket, std::regex("name=\"ticket\" value=\"([^\"]+)\"")));
        // The redirect, challenge and state are not sent again; the service has to recover them
        // from the ticket.
        auto approved = c.Post("/account/authorize/",
                               httplib::Params{{"ticket", ticket[1].str()}, {"account", "1"}, {"decision", "approve"}});
        // The redirect is read and not followed: the callback address is only text here, and the
        // result sits in its query.
        EXPECT_EQ(approved->status, 303);
        std::string location = approved->get_header_value("Location");
        EXPECT_EQ(query_value(location, "state"), "st-1");
        return query_value(location, "code");
    }

    // Returns the whole reply without checking it, so that tests of refusals can use it too.
    Reply exchange(const std::string& code, const std::string& verifier) {
        return send("POST", "/api/token/", "", {{"code", code}, {"verifier", verifier}});
    }
};

TEST_F(SignInTest, PageNamesTheDeviceAndAppAndOffersTheDemoAccounts) {
    auto page = client().Get("/account/authorize/",
                             httplib::Params{{"redirect", "pellory-list://account/callback"},
                                             {"device", "List on <Linux>"}, {"app", "list"},
                                             {"challenge", pkce_challenge(verifier_)}, {"state", "s"}},
                             httplib::Headers{});
    ASSERT_EQ(page->status, 200);
    // The device name comes from the query, so it must reach the page escaped.
    EXPECT_NE(page->body.find("List on &lt;Linux&gt;"), std::string::npos);
    EXPECT_NE(page->body.find(">Approve<"), std::string::npos);
    EXPECT_NE(page->body.find(">Deny<"), std::string::npos);
    EXPECT_NE(page->body.find("alex@example.com"), std::string::npos);
    EXPECT_NE(page->body.find("sam@example.com"), std::string::npos);
}

TEST_F(SignInTest, ApprovedCodeAndMatchingVerifierGiveAWorkingToken) {
    auto token = exchange(approve(pkce_challenge(verifier_)), verifier_);
    ASSERT_EQ(token.status, 200);
    std::string value = token.body.at("token");
    EXPECT_GE(value.size(), 43u);

    auto who = get("/api/whoami/", value);
    ASSERT_EQ(who.status, 200);
    EXPECT_EQ(who.body.at("username"), "alex");
    EXPECT_EQ(who.body.at("name"), "Alex Morgan");
    EXPECT_EQ(who.body.at("email"), "alex@example.com");
    EXPECT_EQ(get("/api/destinations/", value).body, nlohmann::json::parse(R"({"destinations": []})"));

    // Tokens are kept only as digests.
    auto lock = db_.lock();
    // Reads the fixture's database directly under its lock, after the last HTTP request of the
    // test. The raw token is looked up in the hash column, and COUNT gives one row even when
    // nothing matches, so the single step is enough.
    auto s = db_.prepare("SELECT COUNT(*) FROM tokens WHERE hash = ?1");
    s.bind(1, value);
    s.step();
    EXPECT_EQ(s.integer(0), 0);
}

TEST_F(SignInTest, RefusesWrongVerifierReusedCodeAndExpiredCode) {
    std::string challenge = pkce_challenge(verifier_);

    // Each case below approves a new code, so that a refusal has one cause and not a code spent by
    // an earlier case.
    auto wrong = exchange(approve(challenge), base64url(random_bytes(32)));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.body.at("error"), "The proof key does not match this sign-in.");

    std::string code = approve(challenge);
    // This exchange must succeed, or the refusal that follows would not show that reuse was the
    // reason.
    ASSERT_EQ(exchange(code, verifier_).status, 200);
    auto reused = exchange(code, verifier_);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.body.at("error"), "This sign-in code was already used. Sign in again.");

    std::string late = approve(challenge);
    // Moves the test clock 61 seconds ahead, so no real waiting is needed.
    clock_.advance(61 * 1000);
    auto expired = exchange(late, verifier_);
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(expired.body.at("error"), "This sign-in code has expired. Sign in again.");

    auto unknown = exchange("not-a-code", verifier_);
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(unknown.body.at("error").is_string());
    // Posted through the raw client because the body is not JSON at all. The answer must still be
    // JSON with an error text, or parse throws.
    auto malformed = client().Post("/api/token/", "{code", "application/json");
    EXPECT_EQ(malformed->status, 400);
    EXPECT_TRUE(nlohmann::json::parse(malformed->body).at("error").is_string());
}

TEST_F(SignInTest, RefusesForeignRedirectsWithAPageInsteadOfRedirecting) {
    // Each entry but the first is a near miss of an accepted address: the right host with another
    // path, another app's scheme, and localhost in place of 127.0.0.1.
    for (const char* redirect : {"https://evil.example/callback", "http://127.0.0.1:41234/elsewhere",
                                 "pellory-other://account/callback", "http://localhost:41234/callback"}) {
        auto page = client().Get("/account/authorize/",
                                 httplib::Params{{"redirect", redirect}, {"device", "d"}, {"app", "list"},
                                                 {"challenge", pkce_challenge(verifier_)}, {"state", "s"}},
                                 httplib::Headers{});
        EXPECT_EQ(page->status, 400) << redirect;
        // Without a Location header the browser stays on the service's page, and neither a code
        // nor an error reaches the refused address.
        EXPECT_FALSE(page->has_header("Location")) << redirect;
        EXPECT_NE(page->body.find("does not allow"), std::string::npos) << redirect;
    }
}

TEST_F(SignInTest, DenySendsAccessDeniedAndATicketWorksOnce) {
    auto c = client();
    auto page = c.Get("/account/authorize/",
                      httplib::Params{{"redirect", "http://127.0.0.1:41234/callback"}, {"device", "d"}, {"app", "list"},
                                      {"challenge", pkce_challenge(verifier_)}, {"state", "st-9"}},
                      httplib::Headers{});
    std::smatch ticket;
    ASSERT_TRUE(std::regex_search(page->body, ticket, std::regex("name=\"ticket\" value=\"([^\"]+)\"")));
    // Denying needs no account, unlike approving.
    auto denied = c.Post("/account/authorize/", httplib::Params{{"ticket", ticket[1].str()}, {"decision", "deny"}});
    ASSERT_EQ(denied->status, 303);
    EXPECT_EQ(denied->get_header_value("Location"), "http://127.0.0.1:41234/callback?error=access_denied&state=st-9");

    // The denial used up the ticket, so it cannot be turned into an approval afterwards.
    auto again = c.Post("/account/authorize/",
                        httplib::Params{{"ticket", ticket[1].str()}, {"account", "1"}, {"decision", "approve"}});
    EXPECT_EQ(again->status, 400);
    auto forged = c.Post("/account/authorize/",
                         httplib::Params{{"ticket", "made-up"}, {"account", "1"}, {"decision", "approve"}});
    EXPECT_EQ(forged->status, 400);
}

TEST_F(SignInTest, SignOutRevokesTheToken) {
    std::string token = sign_in(alex);
    // Shows that the token worked beforehand, so the 401 answers below are due to signing out.
    ASSERT_EQ(get("/api/whoami/", token).status, 200);
    EXPECT_EQ(send("POST", "/api/sign-out/", token).status, 204);
    for (const char* path : {"/api/whoami/", "/api/destinations/", "/api/todos/"}) {
        auto reply = get(path, token);
        EXPECT_EQ(reply.status, 401) << path;
        EXPECT_EQ(reply.body.at("detail"), "Your session has ended. Sign in again.");
    }
    EXPECT_EQ(get("/api/whoami/", "").status, 401);
    // Signing out itself needs a live session, so a second attempt gets 401 and not another 204.
    EXPECT_EQ(send("POST", "/api/sign-out/", token).status, 401);
}

}  // namespace
}  // namespace devservice::testing
