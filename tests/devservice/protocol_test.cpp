// What every route shares over real HTTP: ETags, error bodies, body limits,
// storage failures, kept-alive connections, concurrency, the test hooks, and
// the account's calendar and preferences.
#include "fixture.h"
#include "time_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <set>

namespace devservice::testing {
namespace {

// Signs in as alex before each test. Tests mostly use the fixture's get and send; where the
// connection itself is under test they use RawConnection or a plain httplib client.
class ProtocolTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        token_ = sign_in(alex);
    }
    // Adds one rule for later requests. It sends no token, so the hook routes work without a
    // sign-in.
    Reply hook(const nlohmann::json& rule) { return send("POST", "/test-hooks/rules/", "", rule); }
    std::string token_;
};

TEST_F(ProtocolTest, GetRepliesCarryAnETagAndMatchingTagsGet304) {
    auto first = get("/api/categories/", token_);
    std::string tag = first.header("ETag");
    ASSERT_FALSE(tag.empty());
    // A 304 carries no body but repeats the tag, so the client can go on using its copy.
    auto again = get("/api/categories/", token_, {{"If-None-Match", tag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.text.empty());
    EXPECT_EQ(again.header("ETag"), tag);
    // A match anywhere in the list counts, and the weak prefix W/ is ignored in the comparison.
    EXPECT_EQ(get("/api/categories/", token_, {{"If-None-Match", "\"other\", W/" + tag}}).status, 304);

    // The added category changes the list, so the old tag must stop matching.
    send("POST", "/api/categories/", token_, {{"name", "New"}});
    auto changed = get("/api/categories/", token_, {{"If-None-Match", tag}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.header("ETag"), tag);
}

TEST_F(ProtocolTest, RefusalsCarryADetail) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* detail;
    };
    // An id that is not a number, an id without a task and a method the route does not take all
    // get the same 404 as an unknown path.
    const Case cases[] = {
        {"GET", "/api/nothing-here/", 404, "Not found."},
        {"GET", "/api/todos/abc/", 404, "Not found."},
        {"GET", "/api/todos/99999/", 404, "Not found."},
        {"DELETE", "/api/auth/me/", 404, "Not found."},
        {"GET", "/test-hooks/nothing/", 404, "Not found."},
    };
    for (const auto& c : cases) {
        auto reply = send(c.method, c.path, token_);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body.value("detail", ""), c.detail) << c.path;
    }
    auto anonymous = get("/api/todos/", "");
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.body.at("detail"), "Sign in to continue.");
    // A token the service never issued is answered like no token at all.
    EXPECT_EQ(get("/api/todos/", "forged").status, 401);
}

// A connection of its own, to see what the service does with it between requests.
class RawConnection {
public:
    // A connection that could not be made leaves fd_ at -1, so exchange gives an empty answer and
    // the destructor closes nothing.
    explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
        // recv gives up after 5 s and returns -1, so a silent service fails a test instead of
        // hanging it.
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends the bytes and reads one whole response: its head, then as many bytes as it announces.
    // Empty when the service closed the connection or said nothing for 5 s.
    std::string exchange(const std::string& request) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error. Without it, SIGPIPE
        // would end the whole test process.
        if (fd_ < 0 || ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) return {};
        std::string answer;
        char buffer[4096];
        // With the blank line found at position 100 and a Content-Length of 20, the response is
        // whole at 100 + 4 + 20 = 124 bytes. A head that announces no length counts as the whole
        // response.
        auto complete = [&answer] {
            auto end = answer.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            std::smatch length;
            std::string head = answer.substr(0, end);
            if (!std::regex_search(head, length, std::regex("Content-Length: (\\d+)", std::regex::icase))) return true;
            return answer.size() >= end + 4 + std::stoul(length[1].str());
        };
        // complete is asked before each recv. On a connection that stays open, one more recv after
        // the last byte would wait out the 5 s.
        for (ssize_t n; !complete() && (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        return complete() ? answer : std::string();
    }
    // Whether the service has closed its end.
    bool closed() {
        char byte = 0;
        // Only an orderly end gives 0. A time-out gives -1 and leftover data gives 1, and both
        // count as still open. The call takes a byte out of the stream if there is one.
        return recv(fd_, &byte, 1, 0) == 0;
    }

private:
    int fd_;
};

TEST_F(ProtocolTest, OversizedBodiesAreRefusedBeforeBeingRead) {
    struct Case {
        const char* path;
        std::size_t length;
        const char* detail;
    };
    const Case cases[] = {
        {"/api/todos/", 16u * 1024 * 1024 + 1, "The request body is too large."},
        {"/api/todos/1/attachments/", 26u * 1024 * 1024, "Choose a file of 25 MB or less."},
    };
    for (const auto& c : cases) {
        // Only the head is sent, with no byte of the body. An answer can therefore come only if
        // the service decides from the announced length; if it waited for the body, exchange would
        // time out and return an empty string.
        std::string answer = RawConnection(port_).exchange(
            std::string("POST ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token_ +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(c.length) +
                       "\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << c.path << ": " << answer;
        EXPECT_NE(answer.find(c.detail), std::string::npos) << c.path;
    }
    // A body of exactly 16 MiB is read, and refused for what it says.
    std::string limit(16u * 1024 * 1024, ' ');
    // Spaces alone are not JSON, so 400 shows that the body passed the size check and reached the
    // parser.
    auto fits = client().Post("/api/todos/", httplib::Headers{{"Authorization", "Bearer " + token_}}, limit,
                              "application/json");
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 400);
}

// A body sent in chunks announces no length, so it is measured once read, on every route that reads one.
TEST_F(ProtocolTest, BodiesWithoutALengthAreMeasuredOnceRead) {
    constexpr std::size_t size = 16u * 1024 * 1024 + 1;
    const std::string block(64 * 1024, ' ');
    for (const char* path : {"/api/todos/", "/api/token/"}) {
        // A content provider without a length makes httplib send the body in chunks. After 256
        // blocks of 64 KiB the offset is 16,777,216, so the last write is cut to the single byte
        // that takes the body over 16 MiB.
        auto reply = client().Post(
            path, httplib::Headers{{"Authorization", "Bearer " + token_}},
            [&](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    // done ends the chunked body; without it the client would go on asking for
                    // more.
                    sink.done();
                    return true;
                }
                return sink.write(block.data(), std::min(block.size(), size - offset));
            },
            "application/json");
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 413) << path << ": " << reply->body;
    }
}

TEST_F(ProtocolTest, StorageFailuresAnswer500WithoutTheirCause) {
    {
        auto lock = db_.lock();
        db_.exec("DROP TABLE attachments");
    }
    auto failed = get("/api/todos/" + std::to_string(todo_id("Prepare the quarterly report")) + "/", token_);
    EXPECT_EQ(failed.status, 500);
    // The reply gives a general sentence and no database error text.
    EXPECT_EQ(failed.body.value("detail", ""), "The service could not complete this request.");
}

TEST_F(ProtocolTest, ConnectionsStayOpenBetweenRefreshes) {
    const std::string request =
        "GET /api/auth/me/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
    RawConnection kept(port_);
    // More requests than cpp-httplib serves on one connection by default, then a
    // pause longer than its default idle time-out of 5 s.
    for (int i = 0; i < 12; ++i) {
        std::string answer = kept.exchange(request);
        ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "request " << i + 1 << ": " << answer;
        // The service must not announce a close on any of the 12 replies, as a client would then
        // drop the connection.
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << "request " << i + 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(6));
    // The same socket is used after 6 s of silence. Its own 5 s limit applies only while recv
    // waits, so the pause does not use it up.
    EXPECT_EQ(kept.exchange(request).rfind("HTTP/1.1 200", 0), 0u) << "after a pause";
}

TEST_F(ProtocolTest, IdleConnectionsLeaveRoomAndEndWhenTheServiceStops) {
    const std::string request =
        "GET /api/auth/me/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
    // Each open connection holds a thread of the service while it idles.
    std::vector<std::unique_ptr<RawConnection>> held;
    // One completed request on each connection makes sure the service has accepted it and is now
    // holding it idle.
    for (int i = 0; i < 24; ++i) {
        held.push_back(std::make_unique<RawConnection>(port_));
        ASSERT_EQ(held.back()->exchange(request).rfind("HTTP/1.1 200", 0), 0u) << "connection " << i + 1;
    }
    // This opens a 25th connection while the 24 are still held. With every thread taken by an idle
    // connection it would get no answer.
    auto fresh = get("/api/todos/", token_);
    EXPECT_EQ(fresh.status, 200);

    // Stopping does not wait out their keep-alive time.
    auto start = std::chrono::steady_clock::now();
    // The test stops and joins here to time it. TearDown calls stop once more and skips the join,
    // since the thread is no longer joinable.
    service_->stop();
    thread_.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (auto& connection : held) EXPECT_TRUE(connection->closed());
}

TEST_F(ProtocolTest, ConcurrentWritesAllLand) {
    constexpr int threads = 6;
    constexpr int each = 8;
    std::vector<std::thread> workers;
    std::mutex ids_mutex;
    std::set<std::int64_t> ids;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference. Each send opens its own client, so the threads share no connection.
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                auto made = send("POST", "/api/todos/", token_,
                                 {{"title", "Parallel " + std::to_string(t) + "-" + std::to_string(i)}});
                if (made.status != 201) {
                    ++failures;
                    continue;
                }
                // std::set is not made for concurrent inserts, so the mutex guards it, while the
                // failure count is atomic and needs no lock.
                std::lock_guard lock(ids_mutex);
                ids.insert(made.body.at("id").get<std::int64_t>());
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0);
    // 6 * 8 = 48 different ids: an id handed out twice would merge in the set and make it smaller.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(threads * each));
}

TEST_F(ProtocolTest, HooksFailTheNextRequestsThenLetThemThrough) {
    // The count of 2 is used up by the next two requests, so the third reaches the real route.
    auto rule = hook({{"method", "GET"}, {"path", "/api/auth/me/"}, {"action", "status"}, {"status", 503}, {"count", 2}});
    ASSERT_EQ(rule.status, 201) << rule.text;
    EXPECT_EQ(get("/api/auth/me/", token_).status, 503);
    EXPECT_EQ(get("/api/auth/me/", token_).status, 503);
    EXPECT_EQ(get("/api/auth/me/", token_).status, 200);

    hook({{"path_prefix", "/api/todos/"}, {"action", "status"}, {"status", 502},
          {"body", "<html>Bad gateway</html>"}, {"content_type", "text/html"}});
    auto gateway = get("/api/todos/1/", token_);
    EXPECT_EQ(gateway.status, 502);
    EXPECT_EQ(gateway.text, "<html>Bad gateway</html>");

    // A rule marked forever has no count to use up; it ends when the rules are deleted.
    hook({{"path", "/api/categories/"}, {"action", "status"}, {"status", 500}, {"forever", true}});
    EXPECT_EQ(get("/api/categories/", token_).status, 500);
    EXPECT_EQ(get("/api/categories/", token_).status, 500);
    EXPECT_EQ(send("DELETE", "/test-hooks/rules/", "").status, 204);
    EXPECT_EQ(get("/api/categories/", token_).status, 200);

    auto bad = hook({{"path", "no-slash"}, {"action", "explode"}});
    EXPECT_EQ(bad.status, 400);
    // Both faults are named in one reply, not just the first one found.
    EXPECT_TRUE(bad.body.contains("path") && bad.body.contains("action"));
}

TEST_F(ProtocolTest, HooksDelayDropAndSendOversizedBodies) {
    // A delay only holds the request back; the route then answers as usual, with 200.
    hook({{"path", "/api/auth/me/"}, {"action", "delay"}, {"delay_ms", 300}});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/api/auth/me/", token_).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    hook({{"path", "/api/auth/me/"}, {"action", "drop"}});
    auto dropped = client().Get("/api/auth/me/", httplib::Headers{{"Authorization", "Bearer " + token_}});
    // The connection ends without a response, which httplib reports as an empty result and not as
    // a status.
    EXPECT_FALSE(dropped);

    for (bool with_length : {true, false}) {
        // A rule is added in each round, once announcing the length and once not. The 3 MiB must
        // arrive whole both ways.
        hook({{"path", "/api/auth/me/"}, {"action", "body"}, {"bytes", 3 * 1024 * 1024}, {"content_length", with_length}});
        auto big = client().Get("/api/auth/me/", httplib::Headers{{"Authorization", "Bearer " + token_}});
        ASSERT_TRUE(big);
        EXPECT_EQ(big->status, 200);
        EXPECT_EQ(big->body.size(), 3u * 1024 * 1024);
        EXPECT_EQ(big->has_header("Content-Length"), with_length);
    }
}

TEST_F(ProtocolTest, CalendarAnswersEventsOverlappingTheRange) {
    // The first ten characters are the date, taken in London time, which is also the time zone of
    // alex's account.
    std::string today = local_date_time("Europe/London", clock_.now_ms()).substr(0, 10);
    // The night train leaves in five days and arrives the next morning.
    for (int offset : {5, 6}) {
        // Asking for one day at a time shows the overlap: the train must appear on the day it
        // leaves and on the day it arrives.
        std::string day = add_days(today, offset);
        auto events = get("/api/calendar-events/?from=" + day + "&to=" + day, token_);
        ASSERT_EQ(events.status, 200);
        bool train = false;
        for (const auto& e : events.body) {
            train = train || e.at("summary") == "Night train to Edinburgh";
            // The comparison is on text, which works because these date-times sort in time order.
            // For 2030-03-10 a start must sort before "2030-03-11T01".
            EXPECT_LT(e.at("starts_at").get<std::string>(), add_days(day, 1) + "T01");
        }
        EXPECT_TRUE(train) << day;
    }
    // Both ends are included, so 41 days on makes 42 days. That span must hold an all-day event
    // and events from exactly two feeds.
    auto six_weeks = get("/api/calendar-events/?from=" + today + "&to=" + add_days(today, 41), token_);
    bool all_day = false;
    std::set<std::string> feeds;
    for (const auto& e : six_weeks.body) {
        all_day = all_day || e.at("all_day").get<bool>();
        feeds.insert(e.at("feed_name"));
        EXPECT_TRUE(e.at("colour").is_string());
    }
    EXPECT_TRUE(all_day);
    EXPECT_EQ(feeds.size(), 2u);

    struct Range {
        std::string from;
        std::string to;
        const char* faulty;  // nullptr when the range is answered
    };
    // An end 400 days after the start is answered and 401 is refused under "to", as is an end
    // before the start. The years 9999 and 0000 are the edges of four-digit dates; the day after
    // 9999-12-31 would need a fifth digit.
    const Range ranges[] = {
        {"tomorrow", today, "from"},
        {today, add_days(today, -1), "to"},
        {today, add_days(today, 400), nullptr},
        {today, add_days(today, 401), "to"},
        {"9999-12-31", "9999-12-31", nullptr},
        {"9999-01-01", "9999-12-31", nullptr},
        {"0000-01-01", "0000-01-01", nullptr},
    };
    for (const auto& r : ranges) {
        auto reply = get("/api/calendar-events/?from=" + r.from + "&to=" + r.to, token_);
        EXPECT_EQ(reply.status, r.faulty ? 400 : 200) << r.from << " to " << r.to << ": " << reply.text;
        if (r.faulty) {
            EXPECT_TRUE(reply.body.contains(r.faulty)) << r.from << " to " << r.to;
        }
    }
}

TEST_F(ProtocolTest, AccountPreferencesAreReadAndChanged) {
    auto me = get("/api/auth/me/", token_);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body.at("email"), "alex@example.com");
    EXPECT_EQ(me.body.at("timezone"), "Europe/London");

    auto changed = send("PATCH", "/api/auth/me/", token_,
                        {{"week_starts_on", 6}, {"show_weekend", true}, {"timezone", "America/Chicago"}});
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body.at("week_starts_on"), 6);
    EXPECT_TRUE(changed.body.at("show_weekend"));
    // A separate read shows that the change was stored and not merely echoed in the reply.
    EXPECT_EQ(get("/api/auth/me/", token_).body.at("timezone"), "America/Chicago");

    // Both values are invalid. Errors come as a list for each field, so the first entry is
    // compared.
    auto refused = send("PATCH", "/api/auth/me/", token_, {{"timezone", "Mars/Olympus"}, {"week_starts_on", 9}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body.at("timezone")[0], "Choose a valid time zone, such as Europe/London.");
    // The earlier 6 is still there, so the refused request changed nothing in this field.
    EXPECT_EQ(get("/api/auth/me/", token_).body.at("week_starts_on"), 6);
}

}  // namespace
}  // namespace devservice::testing
