// list_request against small local servers that answer as the test needs,
// and against the development service after a real sign-in. This suite runs
// without a session bus, so the token's home is the settings file.
#include "account_commands.h"
#include "account_home.h"
#include "list_reply.h"
#include "list_request_command.h"

#include <gtest/gtest.h>

#include <future>
#include <fstream>

namespace vantrel {
namespace {

using testing::CannedServer;
using testing::http_reply;

// Expected when no response head arrived at all: the connection was refused, or the server stayed
// silent until the time limit. Once a head has come, a failure starts with "Could not read the
// response: " instead, so the two texts tell the stages apart.
constexpr const char* kNoReply = "Could not reach Vantrel. Your changes have not been replayed.";
// Expected both when Content-Length announces too much and when a body of unannounced length
// passes the limit while it is being read.
constexpr const char* kTooLarge = "The server response is too large";
// Expected when the stored token differs after the reply from the one the request was sent with. A
// token that is gone altogether gives the "Sign in with Pellory first" text instead.
constexpr const char* kChanged = "The sign-in changed during this operation. Refresh before continuing.";

// Accepts one request, sends the start of an answer, then holds the connection without another byte.
class StallingServer {
public:
    // The thread starts in the constructor's body, when the listener, mutex and condition variable
    // it uses already exist. It serves one connection; a second client would get no answer.
    explicit StallingServer(std::string start) : start_(std::move(start)) {
        thread_ = std::thread([this] {
            const int client = ::accept(listener_.fd(), nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // One recv may return only part of the head, so reading goes on until the blank line
            // that ends it. A body is not waited for, which is enough for the GET this server is
            // used with.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            ::send(client, start_.data(), start_.size(), MSG_NOSIGNAL);
            std::unique_lock lock(mutex_);
            // The predicate covers a stop that was set before the thread got here, and keeps a
            // spurious wakeup from closing the connection early, which would turn the stall into a
            // cut-off reply.
            released_.wait(lock, [this] { return stopping_; });
            ::close(client);
        });
    }
    // The thread may be blocked in either of two places, so both are woken before the join: the
    // flag and notification end the wait on the condition variable, and shutting the listener down
    // ends an accept that no client ever reached. Joining comes last because the thread uses the
    // members until it returns.
    ~StallingServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        ::shutdown(listener_.fd(), SHUT_RDWR);
        thread_.join();
    }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    std::string address() const { return listener_.address(); }

private:
    testing::SilentServer listener_;
    std::string start_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    std::thread thread_;
};

// Answers every request with {"connection": n}, n counting the connections
// it has accepted from 1, and leaves the connection open for the next request,
// unless `hang_up` says when to drop it instead.
class KeepAliveServer {
public:
    // Both hang-ups leave the client believing the connection can be used again, since the reply
    // carries no Connection header. They differ in when the client can find out: before it sends
    // the next request, or only after it has sent it.
    enum class HangUp {
        never,
        after_each_reply,       // without saying so in the reply
        at_a_second_request,    // reads it and closes without an answer
    };

    // One thread accepts and starts a further thread for each connection, so several clients can
    // be served at once and an idle kept connection blocks nobody.
    explicit KeepAliveServer(HangUp hang_up = HangUp::never) : hang_up_(hang_up) {
        acceptor_ = std::thread([this] {
            while (true) {
                const int client = ::accept(listener_.fd(), nullptr, nullptr);
                // Taken after accept returns, not before, so that waiting for a client does not
                // block connections() and requests(). Checking stopping_ under this lock means
                // that a client accepted during destruction is closed here and is not added to
                // clients_ after the destructor has gone through it.
                std::lock_guard lock(mutex_);
                if (client < 0 || stopping_) {
                    if (client >= 0) ::close(client);
                    return;
                }
                clients_.push_back(client);
                // Read after the push, so the first connection is number 1, the second 2. The
                // number goes into each reply on that connection and lets a test see which one
                // carried it.
                const int connection = static_cast<int>(clients_.size());
                serving_.emplace_back([this, client, connection] { serve(client, connection); });
            }
        });
    }
    // The order matters. Shutting the clients down wakes serve threads blocked in recv, and
    // shutting the listener down wakes accept. The acceptor is joined first, so serving_ can no
    // longer grow while it is walked. The serve threads are joined without the mutex, because they
    // take it to record a request. Descriptors are closed last, so that no thread is left using a
    // number the system may hand out again.
    ~KeepAliveServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const int client : clients_) ::shutdown(client, SHUT_RDWR);
        }
        ::shutdown(listener_.fd(), SHUT_RDWR);
        acceptor_.join();
        for (std::thread& thread : serving_) thread.join();
        for (const int client : clients_) ::close(client);
    }
    KeepAliveServer(const KeepAliveServer&) = delete;
    KeepAliveServer& operator=(const KeepAliveServer&) = delete;

    std::string address() const { return listener_.address(); }
    // Counts connections ever accepted, including those already dropped, because entries stay in
    // clients_ until destruction.
    int connections() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(clients_.size());
    }
    // Every request read, answered or not, whole.
    std::vector<std::string> requests() const {
        // The copy is made under the lock, so a test can walk the result while serve threads are
        // still appending.
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // One request: the head and as much body as Content-Length announces; empty when the connection ended first.
    static std::string read_request(int client, std::string& pending) {
        char buffer[8192];
        while (true) {
            // The search starts over after each recv, since a head or a body may come in pieces.
            // With the head ending at offset 100 and a Content-Length of 16, the request is whole
            // once pending holds 100 + 4 + 16 = 120 bytes.
            if (const auto head_end = pending.find("\r\n\r\n"); head_end != std::string::npos) {
                std::size_t length = 0;
                // The comparison with head_end ignores the same words inside a body. Without the
                // header the length stays 0 and the request ends at its blank line.
                if (const auto header = pending.find("Content-Length: "); header != std::string::npos && header < head_end) {
                    // 16 is the length of "Content-Length: " with its space; stoul stops at the
                    // carriage return after the digits.
                    length = std::stoul(pending.substr(header + 16));
                }
                if (pending.size() >= head_end + 4 + length) {
                    std::string request = pending.substr(0, head_end + 4 + length);
                    // Only this request is removed. Bytes of a following one that arrived in the
                    // same recv stay in the caller's string for the next call.
                    pending.erase(0, request.size());
                    return request;
                }
            }
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            // A connection that ends in the middle of a request also gives the empty string, so a
            // partial request is not recorded.
            if (got <= 0) return "";
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Runs on its own thread until the client leaves or hang_up_ says to stop. Leaving by break
    // only shuts the socket down; the descriptor stays open in clients_ for the destructor to
    // close, so it is closed once.
    void serve(int client, int connection) {
        std::string pending;
        for (int on_this_connection = 1;; ++on_this_connection) {
            const std::string request = read_request(client, pending);
            if (request.empty()) return;
            {
                // Recorded before the reply is sent, so a test that has its reply also finds the
                // request in requests(). The lock is released before the send.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // The request has been recorded by now, so one that goes unanswered here and is sent
            // again on a new connection appears twice in requests().
            if (hang_up_ == HangUp::at_a_second_request && on_this_connection == 2) break;
            const std::string reply = http_kept_reply("{\"connection\":" + std::to_string(connection) + "}");
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (hang_up_ == HangUp::after_each_reply) break;
        }
        ::shutdown(client, SHUT_RDWR);
    }

    // HTTP/1.1 keeps a connection open unless told otherwise, and Content-Length tells the client
    // where the reply ends without waiting for a close. Both are needed for the connection to be
    // reused.
    static std::string http_kept_reply(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    const HangUp hang_up_;
    testing::SilentServer listener_;
    // Guards stopping_, clients_ and requests_, and serving_ while the acceptor still runs. It is
    // mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> clients_;
    std::vector<std::string> requests_;
    std::vector<std::thread> serving_;
    std::thread acceptor_;
};

// Runs list_request through the command table, with the account commands registered on the same
// table and account. The sign-in of the derived suite therefore stores its token where
// list_request looks for it.
class ListRequest : public testing::AccountHomeTest {
protected:
    ListRequest() {
        add_account_commands(table_, account_);
        add_list_request_commands(table_, account_);
    }

    // The base always ends in "/api", which is why the request lines expected below begin with
    // that path. Tests also call this between requests to switch the server or token, since the
    // settings are read again for each call.
    void use_server(const std::string& address, const std::string& token = "tok-1") {
        write_settings({{"listApiBase", address + "/api"}, {"accountToken", token}});
    }

    CommandResult call(const Json& args) { return testing::run_command(table_, "list_request", args); }
    // A success comes back as text too, so an unexpected one shows up in the comparison's message
    // and error() is not asked of a result that has none. The sign-in change test relies on the
    // "(succeeded: " prefix.
    std::string failure(const Json& args) {
        auto result = call(args);
        return result ? "(succeeded: " + result->dump() + ")" : result.error();
    }
    // The mirror of failure(): an unexpected error becomes readable text that cannot equal a reply
    // record.
    std::string reply(const Json& args) {
        auto result = call(args);
        return result ? result->dump() : "(failed: " + result.error() + ")";
    }
};

// Adding 2 keeps the line break of the last header, so each header, the last included, can be
// searched for as "\r\nName: value\r\n". The request must contain the blank line, as a whole
// request does.
std::string head_of(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// Among the rules checked: body keys are sent in sorted order at every depth, and a null inside a
// body is sent while a null body means none at all, with Content-Length 0 and no Content-Type. An
// empty tag still sends its header. In the path a space becomes %20, but an existing %25 is not
// encoded again.
TEST_F(ListRequest, SendsTheMethodAddressCredentialAndOnlyTheHeadersItMeans) {
    CannedServer server(http_reply(200, "application/json", "{}"));
    struct Case {
        Json args;
        std::string line;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::string body;
    } cases[] = {
        {{{"method", "GET"}, {"path", "todos/?scope=all"}},
         "GET /api/todos/?scope=all HTTP/1.1\r\n",
         {"\r\nAuthorization: Bearer tok-1\r\n", "\r\nAccept: */*\r\n"},
         {"User-Agent", "Accept-Encoding", "Content-Type", "If-None-Match", "If-Match", "Expect"},
         ""},
        {{{"method", "POST"}, {"path", "todos/"}, {"body", {{"title", "Milk"}, {"due_date", nullptr}, {"nested", {{"z", 1}, {"a", {1, 2}}}}}}},
         "POST /api/todos/ HTTP/1.1\r\n",
         {"\r\nContent-Type: application/json\r\n"},
         {},
         R"({"due_date":null,"nested":{"a":[1,2],"z":1},"title":"Milk"})"},
        {{{"method", "POST"}, {"path", "invitations/4/accept/"}, {"body", nullptr}},
         "POST /api/invitations/4/accept/ HTTP/1.1\r\n",
         {"\r\nContent-Length: 0\r\n"},
         {"Content-Type"},
         ""},
        {{{"method", "PATCH"}, {"path", "auth/me/"}, {"body", {{"show_weekend", false}}}},
         "PATCH /api/auth/me/ HTTP/1.1\r\n",
         {"\r\nContent-Type: application/json\r\n"},
         {},
         R"({"show_weekend":false})"},
        {{{"method", "DELETE"}, {"path", "todos/9/"}}, "DELETE /api/todos/9/ HTTP/1.1\r\n", {}, {"Content-Type"}, ""},
        {{{"method", "GET"}, {"path", "todos/"}, {"ifNoneMatch", "W/\"v1\""}},
         "GET /api/todos/ HTTP/1.1\r\n",
         {"\r\nIf-None-Match: W/\"v1\"\r\n"},
         {},
         ""},
        {{{"method", "GET"}, {"path", "todos/"}, {"ifNoneMatch", ""}}, "GET /api/todos/ HTTP/1.1\r\n", {"\r\nIf-None-Match:"}, {}, ""},
        {{{"method", "PUT"}, {"path", "todos/9/"}, {"body", {{"title", "x"}}}, {"ifMatch", "\"v2\""}},
         "PUT /api/todos/9/ HTTP/1.1\r\n",
         {"\r\nIf-Match: \"v2\"\r\n"},
         {"If-None-Match"},
         R"({"title":"x"})"},
        {{{"method", "DELETE"}, {"path", "todos/9/"}, {"ifMatch", ""}}, "DELETE /api/todos/9/ HTTP/1.1\r\n", {"\r\nIf-Match:"}, {}, ""},
        {{{"method", "GET"}, {"path", "todos/"}, {"ifNoneMatch", "\"v1\""}, {"ifMatch", "*"}},
         "GET /api/todos/ HTTP/1.1\r\n",
         {"\r\nIf-None-Match: \"v1\"\r\n", "\r\nIf-Match: *\r\n"},
         {},
         ""},
        {{{"method", "GET"}, {"path", "todos/?q=two words&t=%25"}}, "GET /api/todos/?q=two%20words&t=%25 HTTP/1.1\r\n", {}, {}, ""},
    };
    for (const Case& c : cases) {
        use_server(server.address());
        // Fatal on purpose: if the call failed before sending, last_request() would not be this
        // case's request and the checks below would judge the wrong one.
        ASSERT_EQ(reply(c.args), R"({"status":200,"body":{},"etag":null})") << c.args.dump();
        const std::string request = server.last_request();
        const std::string head = head_of(request);
        EXPECT_TRUE(head.starts_with(c.line)) << head;
        for (const auto& text : c.present) EXPECT_NE(head.find(text), std::string::npos) << text << " in\n" << head;
        // Tied to the start of a line and the colon, so that a name occurring inside some header's
        // value does not count as the header being sent.
        for (const auto& name : c.absent) EXPECT_EQ(head.find("\r\n" + name + ":"), std::string::npos) << name << " in\n" << head;
        EXPECT_EQ(body_of(request), c.body) << c.args.dump();
    }
}

TEST_F(ListRequest, ABaseWithSeveralTrailingSlashesSendsUnderOnePath) {
    CannedServer server(http_reply(200, "application/json", "[]"));
    write_settings({{"listApiBase", server.address() + "/api///"}, {"accountToken", "tok-1"}});
    ASSERT_TRUE(call({{"method", "GET"}, {"path", "todos/"}}));
    EXPECT_TRUE(server.last_request().starts_with("GET /api/todos/ HTTP/1.1\r\n")) << server.last_request();
}

TEST_F(ListRequest, RefusalsSendNothing) {
    CannedServer server(http_reply(200, "application/json", "{}"));
    const std::string methods = "Vantrel only sends GET, POST, PUT, PATCH and DELETE requests";
    const std::string outside = "Vantrel refused a path outside its API";
    const std::string tag = "The entity tag is invalid";
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {{{"method", "get"}, {"path", "todos/"}}, methods},
        {{{"method", "HEAD"}, {"path", "todos/"}}, methods},
        {{{"method", "OPTIONS"}, {"path", "todos/"}}, methods},
        {{{"method", "GET"}, {"path", "todos/../auth/me/"}}, outside},
        {{{"method", "GET"}, {"path", "/todos/"}}, outside},
        {{{"method", "GET"}, {"path", "Todos/"}}, outside},
        {{{"method", "GET"}, {"path", "todos/?x#y"}}, outside},
        {{{"method", "GET"}, {"path", "todos/"}, {"ifNoneMatch", std::string(201, 'a')}}, tag},
        {{{"method", "GET"}, {"path", "todos/"}, {"ifNoneMatch", "\"caf\xC3\xA9\""}}, tag},
        {{{"method", "GET"}, {"path", "todos/"}, {"ifNoneMatch", "\"a\tb\""}}, tag},
        {{{"method", "PUT"}, {"path", "todos/9/"}, {"ifMatch", std::string(201, 'a')}}, tag},
        {{{"method", "PUT"}, {"path", "todos/9/"}, {"ifMatch", "\"caf\xC3\xA9\""}}, tag},
        {{{"method", "DELETE"}, {"path", "todos/9/"}, {"ifMatch", "\"a\nb\""}}, tag},
        {{{"method", "GET"}, {"path", "todos/"}, {"ifNoneMatch", "\"ok\""}, {"ifMatch", "\"a\x7F\""}}, tag},
        {{{"method", "POST"}, {"path", "todos/"}, {"body", {{"notes", std::string(kListBodyLimit, 'x')}}}}, "The request is too large"},
    };
    use_server(server.address());
    // The label is cut because the oversized case would otherwise print its whole body.
    for (const Case& c : cases) EXPECT_EQ(failure(c.args), c.error) << c.args.dump().substr(0, 120);
    // The accepted edge: 200 characters pass where 201 were refused above, and '~' is the last
    // visible ASCII character, just below the refused 0x7F.
    for (const char* key : {"ifNoneMatch", "ifMatch"}) {
        EXPECT_EQ(reply({{"method", "GET"}, {"path", "todos/"}, {key, std::string(200, '~')}}), R"({"status":200,"body":{},"etag":null})");
    }
    // Exactly the two accepted tags, one for each header. Any refused case that still reached the
    // server would raise the count.
    EXPECT_EQ(server.requests(), 2);
}

// A missing token, an empty one and one that is not a string all count as not signed in. With a
// token present the base is judged: empty is invalid, while plain HTTP to a host that is not
// local, credentials in the address, or a query give the HTTPS text.
TEST_F(ListRequest, TheStoredSignInDecidesWhetherAndWhereToSend) {
    CannedServer server(http_reply(200, "application/json", "{}"));
    const std::string insecure = "The List API address must use HTTPS or a local development address";
    struct Case {
        Json settings;
        std::string error;
    } cases[] = {
        {Json::object(), "Sign in with Pellory first"},
        {{{"listApiBase", server.address() + "/api"}, {"accountToken", ""}}, "Sign in with Pellory first"},
        {{{"listApiBase", server.address() + "/api"}, {"accountToken", 12}}, "Sign in with Pellory first"},
        {{{"listApiBase", ""}, {"accountToken", "t"}}, "The List API address is invalid"},
        {{{"listApiBase", "http://example.org/api"}, {"accountToken", "t"}}, insecure},
        {{{"listApiBase", "https://a:b@lists.example.org/api"}, {"accountToken", "t"}}, insecure},
        {{{"listApiBase", "https://lists.example.org/api?x=1"}, {"accountToken", "t"}}, insecure},
    };
    for (const Case& c : cases) {
        write_settings(c.settings);
        EXPECT_EQ(failure({{"method", "GET"}, {"path", "todos/"}}), c.error) << c.settings.dump();
    }
    // The cases with an unusable token name this live server as their base, so a request sent in
    // spite of the token would be counted here.
    EXPECT_EQ(server.requests(), 0);
}

// An HTTP error status is still a successful call, with the status in the record. A call fails
// only when the body is over the limit or breaks off, as when 100 bytes are announced and 5 arrive
// before the close.
TEST_F(ListRequest, EveryStatusIsAReplyAndOversizedOrBrokenBodiesFail) {
    // With its two quotes this is exactly kListBodyLimit bytes, the largest body accepted. The
    // cases expected to fail are well over it: one announces 20 MiB but sends ten bytes, the other
    // announces nothing and runs 1 MiB past the limit.
    const std::string sixteen_mib = "\"" + std::string(kListBodyLimit - 2, 'a') + "\"";
    struct Case {
        std::string answer;
        std::string expected;  // the reply record, or the failure text
    } cases[] = {
        {"HTTP/1.1 304 Not Modified\r\nETag: \"v7\"\r\nConnection: close\r\n\r\n", R"({"status":304,"body":null,"etag":"\"v7\""})"},
        {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", R"({"status":204,"body":null,"etag":null})"},
        {http_reply(401, "application/json", R"({"detail":"Invalid token."})"), R"({"status":401,"body":{"detail":"Invalid token."},"etag":null})"},
        {http_reply(502, "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>"),
         R"({"status":502,"body":{"detail":"<html><body><h1>502 Bad Gateway</h1></body></html>"},"etag":null})"},
        {"HTTP/1.1 200 OK\r\nETag: \"caf\xC3\xA9\"\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]", R"({"status":200,"body":[],"etag":null})"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 20971520\r\nConnection: close\r\n\r\n0123456789", kTooLarge},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(kListBodyLimit + 1024 * 1024, ' '), kTooLarge},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"a\":", "Could not read the response: "},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + sixteen_mib, "200 with all 16 MiB"},
    };
    for (const Case& c : cases) {
        CannedServer server(c.answer);
        use_server(server.address());
        auto result = call({{"method", "GET"}, {"path", "todos/"}});
        const std::string label = c.answer.substr(0, 60);
        // The expected text also selects the check: this marker compares only the size, so that 16
        // MiB are not written into the table; text starting with a brace is a whole record;
        // anything else is the beginning of an error.
        if (c.expected == "200 with all 16 MiB") {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ((*result)["body"].get<std::string>().size(), kListBodyLimit - 2);
        } else if (c.expected.starts_with("{")) {
            ASSERT_TRUE(result) << label << ": " << result.error();
            EXPECT_EQ(result->dump(), c.expected) << label;
        } else {
            ASSERT_FALSE(result) << label;
            // Compared as a prefix because a broken read appends a reason that this test does not
            // pin down.
            EXPECT_TRUE(result.error().starts_with(c.expected)) << label << ": " << result.error();
        }
    }
}

TEST_F(ListRequest, ABodyNestedTooDeepIsNotJsonAndTheProcessStaysUp) {
    // About 200 KB: far under the size limit, far over any nesting a reply needs.
    CannedServer server(http_reply(200, "application/json", std::string(100'000, '[') + std::string(100'000, ']')));
    use_server(server.address());
    auto result = call({{"method", "GET"}, {"path", "todos/"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->at("status"), 200);
    // All 200,000 brackets come back as the detail text. A parser that recursed once per bracket
    // could run out of stack here and take the process with it.
    EXPECT_EQ(result->at("body").at("detail").get<std::string>().size(), 200'000u);
    EXPECT_GT(result->dump().size(), 200'000u) << "the reply is written whole";
}

TEST_F(ListRequest, ARedirectComesBackAsItsReplyAndIsNotFollowed) {
    // A working server, so a redirect that was followed would succeed and be counted, not fail
    // unnoticed.
    CannedServer elsewhere(http_reply(200, "application/json", "{}"));
    CannedServer server("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.address() +
                        "/api/todos/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    use_server(server.address());
    EXPECT_EQ(reply({{"method", "POST"}, {"path", "todos/"}, {"body", {{"title", "x"}}}}), R"({"status":302,"body":null,"etag":null})");
    EXPECT_EQ(elsewhere.requests(), 0);
}

// A write that got no answer is reported just like a read.
TEST_F(ListRequest, NoAnswerAtAllIsTheSameTextForEveryMethod) {
    use_server(testing::refused_address());
    for (const char* method : {"GET", "POST", "DELETE"}) EXPECT_EQ(failure({{"method", method}, {"path", "todos/1/"}}), kNoReply);
}

// Both stalls run at once: each waits out the whole-request limit of 60 s.
TEST_F(ListRequest, AStalledServerEndsAtTheTimeLimit) {
    testing::SilentServer silent;
    // Announces 1000 bytes and sends 12, so the head is complete and the call fails while reading
    // the body. The silent server sends no head, which gives the other text.
    StallingServer half("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"results\":[");
    write_settings({{"listApiBase", silent.address() + "/api"}, {"accountToken", "t"}});
    auto silent_reply = std::async(std::launch::async, [&] { return failure({{"method", "GET"}, {"path", "todos/"}}); });
    // Once its connection waits on the listener, the first request has read its settings.
    pollfd waiting{silent.fd(), POLLIN, 0};
    // The listening socket becomes readable once a connection is pending; the wait is at most 20
    // seconds. Without it the settings below could be replaced before the first call has read
    // them, and both requests would go to the half server, which answers one.
    ASSERT_EQ(poll(&waiting, 1, 20000), 1);
    use_server(half.address(), "t");
    auto half_reply = std::async(std::launch::async, [&] { return failure({{"method", "GET"}, {"path", "todos/"}}); });
    const std::string silent_text = silent_reply.get();
    const std::string half_text = half_reply.get();
    EXPECT_EQ(silent_text, kNoReply);
    EXPECT_TRUE(half_text.starts_with("Could not read the response: ")) << half_text;
}

// The record of a KeepAliveServer reply, so one comparison checks both the success and the
// connection used: served_on(2) expects the body {"connection":2}.
std::string served_on(int connection) { return R"({"status":200,"body":{"connection":)" + std::to_string(connection) + R"(},"etag":null})"; }

TEST_F(ListRequest, RequestsToOneOriginGoOverOneKeptConnection) {
    KeepAliveServer server;
    use_server(server.address());
    const Json calls[] = {
        {{"method", "GET"}, {"path", "todos/?scope=all"}},
        {{"method", "POST"}, {"path", "todos/"}, {"body", {{"title", "Milk"}}}},
        {{"method", "PATCH"}, {"path", "todos/4/"}, {"body", {{"completed", true}}}},
        {{"method", "DELETE"}, {"path", "todos/4/"}},
        {{"method", "GET"}, {"path", "todos/?scope=all"}, {"ifNoneMatch", "\"v1\""}},
    };
    for (const Json& args : calls) EXPECT_EQ(reply(args), served_on(1)) << args.dump();
    EXPECT_EQ(server.connections(), 1);
    // Each request carries its own credential and only its own headers.
    const std::vector<std::string> requests = server.requests();
    // Equal counts show that nothing was sent twice, and make the indexes below valid.
    ASSERT_EQ(requests.size(), std::size(calls));
    for (const std::string& request : requests) EXPECT_NE(head_of(request).find("\r\nAuthorization: Bearer tok-1\r\n"), std::string::npos);
    // Number 3 is the DELETE, sent straight after a PATCH with a body on the same connection.
    // Neither that body nor its Content-Type may carry over.
    EXPECT_EQ(head_of(requests[3]).find("Content-Type"), std::string::npos) << requests[3];
    EXPECT_EQ(body_of(requests[3]), "");
    EXPECT_EQ(head_of(requests[0]).find("If-None-Match"), std::string::npos);
}

TEST_F(ListRequest, ATokenChangedBetweenCallsIsSentOverTheKeptConnection) {
    KeepAliveServer server;
    const Json page = {{"method", "GET"}, {"path", "todos/"}};
    use_server(server.address());
    ASSERT_EQ(reply(page), served_on(1));
    // Only the token changes. The kept connection belongs to the address, not to the sign-in, so
    // the next request uses it with the new credential.
    use_server(server.address(), "tok-2");
    ASSERT_EQ(reply(page), served_on(1));
    EXPECT_EQ(server.connections(), 1);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(head_of(requests[0]).find("\r\nAuthorization: Bearer tok-1\r\n"), std::string::npos);
    EXPECT_NE(head_of(requests[1]).find("\r\nAuthorization: Bearer tok-2\r\n"), std::string::npos) << requests[1];
}

// Each server numbers its own connections from 1. The last call shows that the first server's
// connection was kept while the second was in use.
TEST_F(ListRequest, AnotherBaseAddressGetsItsOwnConnectionAndTheOldOneSeesNothingOfIt) {
    KeepAliveServer first;
    KeepAliveServer second;
    const Json page = {{"method", "GET"}, {"path", "todos/"}};
    use_server(first.address());
    ASSERT_EQ(reply(page), served_on(1));
    use_server(second.address(), "tok-2");
    EXPECT_EQ(reply(page), served_on(1));
    EXPECT_EQ(reply(page), served_on(1));
    use_server(first.address());
    EXPECT_EQ(reply(page), served_on(1));
    EXPECT_EQ(first.connections(), 1);
    EXPECT_EQ(second.connections(), 1);
    EXPECT_EQ(first.requests().size(), 2u);
    ASSERT_EQ(second.requests().size(), 2u);
    for (const std::string& request : second.requests()) EXPECT_NE(request.find("Bearer tok-2\r\n"), std::string::npos);
}

// Traced for the drop at the second request: call 1 is answered on connection 1; call 2 is read
// there and dropped, then answered on connection 2; call 3 is dropped on 2 and answered on 3. That
// makes three connections for three calls, with no failure visible to the caller.
TEST_F(ListRequest, AKeptConnectionTheServerDroppedIsReplacedAndTheRequestSucceeds) {
    struct Case {
        const char* label;
        KeepAliveServer::HangUp hang_up;
        std::vector<std::string> replies;
        int connections;
    } cases[] = {
        {"dropped after each reply", KeepAliveServer::HangUp::after_each_reply, {served_on(1), served_on(2), served_on(3)}, 3},
        // The second request reaches a connection the server is closing: it goes again on a new one.
        {"dropped at the second request", KeepAliveServer::HangUp::at_a_second_request, {served_on(1), served_on(2), served_on(3)}, 3},
    };
    for (const Case& c : cases) {
        KeepAliveServer server(c.hang_up);
        use_server(server.address());
        const Json post = {{"method", "POST"}, {"path", "todos/"}, {"body", {{"title", "Milk"}}}};
        for (const std::string& expected : c.replies) EXPECT_EQ(reply(post), expected) << c.label;
        EXPECT_EQ(server.connections(), c.connections) << c.label;
        // Covers requests that were sent again as well: the repeated POST must carry its whole
        // body.
        for (const std::string& request : server.requests()) EXPECT_EQ(body_of(request), R"({"title":"Milk"})") << c.label;
    }
}

TEST_F(ListRequest, RequestsAtOnceEachGetAConnectionThatLaterRequestsReuse) {
    KeepAliveServer server;
    use_server(server.address());
    constexpr int kAtOnce = 8;
    std::vector<std::future<CommandResult>> pending;
    for (int i = 0; i < kAtOnce; ++i) {
        pending.push_back(std::async(std::launch::async, [this] { return call({{"method", "GET"}, {"path", "todos/"}}); }));
    }
    for (auto& result : pending) {
        const CommandResult done = result.get();
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->at("status"), 200);
    }
    const int opened = server.connections();
    // The number is not fixed: a request that finishes early leaves its connection to one that
    // starts later, so eight calls may need fewer than eight.
    EXPECT_GE(opened, 1);
    EXPECT_LE(opened, kAtOnce);
    for (int i = 0; i < kAtOnce; ++i) ASSERT_TRUE(call({{"method", "GET"}, {"path", "todos/"}}));
    // These calls run one after another, so a free connection is there each time and none has to
    // be opened.
    EXPECT_EQ(server.connections(), opened);
    EXPECT_EQ(server.requests().size(), 2u * kAtOnce);
}

// Signed in as Alex through the real exchange, against the development service.
class ListRequestAgainstTheService : public ListRequest {
protected:
    // The addresses are written first because the sign-in adds its token to these settings. A
    // fatal failure here keeps the test body from running without a sign-in.
    void SetUp() override {
        ASSERT_FALSE(service_.address().empty());
        write_settings({{"accountSite", service_.address()}, {"listApiBase", service_.address() + "/api"}});
        auto signed_in = testing::sign_in_approved(table_, service_.address());
        ASSERT_TRUE(signed_in) << signed_in.error();
    }

    // Makes the service misbehave on one route, through its test hooks.
    void add_rule(const Json& rule) {
        // libcurl does not copy what CURLOPT_POSTFIELDS points to, so this string has to outlive
        // the transfer.
        const std::string body = rule.dump();
        const std::string url = service_.address() + "/test-hooks/rules/";
        CURL* easy = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        // Without a callback libcurl would print the answer to standard output. Returning the full
        // size reports it as consumed, and the plus turns the lambda into the plain function
        // pointer that a variadic call needs.
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
        const CURLcode performed = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
        // Checked only after the cleanup, because a failing ASSERT returns from the function at
        // once. An HTTP error status does not make the transfer fail, hence the second check.
        ASSERT_EQ(performed, CURLE_OK);
        ASSERT_LT(status, 300) << rule.dump();
    }

    // Reads the file itself, token included, so a test can change one entry and write the rest
    // back as it was.
    Json settings_map() const {
        std::ifstream in(temp_.path() / "app.pellory.list" / "settings.json", std::ios::binary);
        return Json::parse(in);
    }

    testing::DevService service_{{"--seed", "demo", "--auto-approve", "alex@example.com", "--test-hooks"}};
};

TEST_F(ListRequestAgainstTheService, TheFirstPageComesSortedWithItsTagAndTheTagGivesA304) {
    auto page = call({{"method", "GET"}, {"path", "todos/?scope=all"}});
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["status"], 200);
    ASSERT_TRUE((*page)["etag"].is_string());
    // ReplyJson keeps keys in the order they were put in, while Json sorts them. Going through
    // Json and back therefore changes the text unless the body was sorted already.
    const ReplyJson& body = (*page)["body"];
    ASSERT_TRUE(body["results"].is_array());
    EXPECT_FALSE(body["results"].empty());
    // Written back in byte order at every depth, the body is unchanged.
    EXPECT_EQ(body.dump(), ReplyJson(Json(body)).dump());
    const std::string etag = (*page)["etag"];
    EXPECT_EQ(reply({{"method", "GET"}, {"path", "todos/?scope=all"}, {"ifNoneMatch", etag}}),
              ReplyJson({{"status", 304}, {"body", nullptr}, {"etag", etag}}).dump());

    EXPECT_EQ(failure({{"method", "GET"}, {"path", "todos/../auth/me/"}}), "Vantrel refused a path outside its API");
    auto me = call({{"method", "GET"}, {"path", "auth/me/"}});
    ASSERT_TRUE(me) << me.error();
    EXPECT_EQ((*me)["body"]["email"], "alex@example.com");
}

TEST_F(ListRequestAgainstTheService, AWriteIsSentAndItsRefusalComesBackAsAReply) {
    auto created = call({{"method", "POST"}, {"path", "todos/"}, {"body", {{"title", "Buy stamps"}}}});
    ASSERT_TRUE(created) << created.error();
    ASSERT_EQ((*created)["status"], 201) << created->dump();
    EXPECT_EQ((*created)["body"]["title"], "Buy stamps");
    const std::string path = "todos/" + (*created)["body"]["id"].dump() + "/";
    auto removed = call({{"method", "DELETE"}, {"path", path}});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->dump(), R"({"status":204,"body":null,"etag":null})");
    auto gone = call({{"method", "GET"}, {"path", path}});
    ASSERT_TRUE(gone);
    // The 404 arrives as a reply with a detail text, not as a failed call.
    EXPECT_EQ((*gone)["status"], 404);
    EXPECT_TRUE((*gone)["body"]["detail"].is_string());
}

// The sign-in is compared again after the reply has come, and a reply that belongs to another
// sign-in is withheld. In the table an empty error means the call must succeed.
TEST_F(ListRequestAgainstTheService, ASignInChangedOrEndedDuringTheRequestReplacesItsReply) {
    const Json signed_in = settings_map();
    struct Case {
        const char* label;
        Json settings;
        std::string error;
    } cases[] = {
        {"new token", [&] { Json map = signed_in; map["accountToken"] = "someone-else"; return map; }(), kChanged},
        {"new base", [&] { Json map = signed_in; map["listApiBase"] = service_.address() + "/api/"; map["accountToken"] = signed_in["accountToken"]; return map; }(), ""},
        {"signed out", [&] { Json map = signed_in; map.erase("accountToken"); return map; }(), "Sign in with Pellory first"},
    };
    for (const Case& c : cases) {
        // Puts back the real sign-in that the previous case replaced, so each request starts out
        // valid.
        write_settings(signed_in);
        // Holds the answer for 1500 ms. The settings change after 500 ms, when the request has
        // read the old ones and is still about a second from its reply.
        add_rule({{"path", "/api/todos/"}, {"action", "delay"}, {"delay_ms", 1500}});
        auto pending = std::async(std::launch::async, [&] { return failure({{"method", "GET"}, {"path", "todos/?scope=all"}}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        write_settings(c.settings);
        const std::string text = pending.get();
        // The same base written another way is the same sign-in.
        if (c.error.empty()) {
            EXPECT_TRUE(text.starts_with("(succeeded: {\"status\":200")) << c.label << ": " << text.substr(0, 80);
        } else {
            EXPECT_EQ(text, c.error) << c.label;
        }
    }
}

}  // namespace
}  // namespace vantrel
