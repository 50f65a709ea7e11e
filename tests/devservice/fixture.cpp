/*
 * Runs the service inside the test process and talks to it over real HTTP. SetUp fills the
 * in-memory database, binds a port and serves from a thread, which TearDown stops and joins.
 * sign_in walks through the browser's sign-in to get a token, which get and send then attach to
 * requests. The id lookups skip HTTP and read the database shared with the service's thread, so
 * they hold its lock.
 */
#include "fixture.h"

#include "crypto.h"
#include "schema.h"
#include "seed.h"

#include <regex>

namespace devservice::testing {

// Gives an empty string when the header is absent, so a missing header and an empty one look the
// same.
std::string Reply::header(const std::string& key) const {
    auto it = headers.find(key);
    return it == headers.end() ? std::string() : it->second;
}

// The order matters: the tables must exist before the seed fills them, the options must be set
// before the service is built from them, and the port is known only after bind, which must come
// before run.
void ServiceTest::SetUp() {
    options_.test_hooks = true;
    apply_schema(db_);
    seed_demo(db_, clock_.now_ms());
    service_ = std::make_unique<Service>(options_, db_, clock_);
    port_ = service_->bind();
    ASSERT_GT(port_, 0);
    base_ = service_->base();
    thread_ = std::thread([this] { service_->run(); });
}

void ServiceTest::TearDown() {
    service_->stop();
    // A test may already have stopped the service and joined the thread itself; joining a second
    // time would throw.
    if (thread_.joinable()) thread_.join();
}

httplib::Client ServiceTest::client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
}

// Takes the first match and decodes it, with plus signs read as spaces. For
// "/callback?code=a%2Fb&state=s1" and the key "code" it gives "a/b"; an absent key gives an empty
// string.
std::string query_value(const std::string& address, const std::string& key) {
    std::smatch match;
    std::regex pattern("[?&]" + key + "=([^&]*)");
    if (!std::regex_search(address, match, pattern)) return {};
    return httplib::detail::decode_url(match[1].str(), true);
}

// Goes through the PKCE exchange: the page gets only the challenge, and the code it hands out is
// traded for a token with the verifier. Nothing needs to listen at the redirect address, because
// the client does not follow redirects by default and the code is read from the Location header.
std::string ServiceTest::sign_in(const std::string& email) {
    std::string verifier = base64url(random_bytes(32));
    std::string redirect = "http://127.0.0.1:40000/callback";
    auto c = client();
    httplib::Params params{{"redirect", redirect}, {"device", "List on Linux"}, {"app", "list"},
                           {"challenge", pkce_challenge(verifier)}, {"state", "s1"}};
    auto page = c.Get("/account/authorize/", params, httplib::Headers{});
    EXPECT_TRUE(page && page->status == 200);
    std::smatch ticket;
    std::regex_search(page->body, ticket, std::regex("name=\"ticket\" value=\"([^\"]+)\""));
    std::smatch account;
    std::regex_search(page->body, account, std::regex("<option value=\"(\\d+)\">[^<]*\\(" + email + "\\)"));
    auto approved = c.Post("/account/authorize/",
                           httplib::Params{{"ticket", ticket[1].str()}, {"account", account[1].str()},
                                           {"decision", "approve"}});
    EXPECT_TRUE(approved && approved->status == 303);
    std::string code = query_value(approved->get_header_value("Location"), "code");
    auto token = c.Post("/api/token/", nlohmann::json{{"code", code}, {"verifier", verifier}}.dump(),
                        "application/json");
    EXPECT_TRUE(token && token->status == 200);
    return nlohmann::json::parse(token->body).at("token").get<std::string>();
}

namespace {

// No answer leaves status at 0, which no expected status equals. A body that is not JSON becomes
// null instead of throwing, and stays readable in text.
Reply to_reply(const httplib::Result& result) {
    Reply reply;
    if (!result) return reply;
    reply.status = result->status;
    reply.text = result->body;
    reply.headers = result->headers;
    reply.body = nlohmann::json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
    return reply;
}

}  // namespace

Reply ServiceTest::get(const std::string& path, const std::string& token, const httplib::Headers& extra) {
    httplib::Headers headers = extra;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return to_reply(client().Get(path, headers));
}

// A null body is sent as empty text. DELETE ignores the body, and a method not named here goes out
// as GET.
Reply ServiceTest::send(const std::string& method, const std::string& path, const std::string& token,
                        const nlohmann::json& body, const httplib::Headers& extra) {
    httplib::Headers headers = extra;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto c = client();
    std::string text = body.is_null() ? std::string() : body.dump();
    if (method == "POST") return to_reply(c.Post(path, headers, text, "application/json"));
    if (method == "PATCH") return to_reply(c.Patch(path, headers, text, "application/json"));
    if (method == "PUT") return to_reply(c.Put(path, headers, text, "application/json"));
    if (method == "DELETE") return to_reply(c.Delete(path, headers));
    return to_reply(c.Get(path, headers));
}

// The statement is declared after the lock and so is destroyed before the lock is released. An
// unknown title is reported as a failure showing that title.
std::int64_t ServiceTest::todo_id(const std::string& title) {
    auto lock = db_.lock();
    auto s = db_.prepare("SELECT id FROM todos WHERE title = ?1");
    s.bind(1, title);
    EXPECT_TRUE(s.step()) << title;
    return s.integer(0);
}

std::int64_t ServiceTest::category_id(const std::string& name) {
    auto lock = db_.lock();
    auto s = db_.prepare("SELECT id FROM categories WHERE name = ?1");
    s.bind(1, name);
    EXPECT_TRUE(s.step()) << name;
    return s.integer(0);
}

}  // namespace devservice::testing
