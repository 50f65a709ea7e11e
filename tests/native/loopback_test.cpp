/*
 * Exercises a loopback HTTP listener that receives a sign-in callback: how the request line is
 * parsed, what the reply pages contain, and which events end a wait. In the socket tests a
 * std::async thread runs the wait while the test thread plays the browser over real TCP, then
 * collects the outcome through the future. The port is read before the wait starts, because the
 * waiting thread moves from the listener. Replies come back as whole strings, so they can be
 * compared directly with callback_reply.
 */
#include <corvane/loopback.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> some(const char* text) { return std::string(text); }

// Repeated keys keep the last value, key case matters, plus becomes a space, and a malformed
// escape stays as text. In %%41 the first percent is followed by %4, which is not two hex digits,
// so it stays; %41 then becomes A, giving %A. The bytes ff and fe each become U+FFFD, encoded as
// EF BF BD. A bare "code" gives nullopt, while "code=" gives an empty string.
TEST(RequestLine, ReadsCodeStateAndErrorFromTheQuery) {
    struct Case {
        const char* line;
        // Initialised in the order code, state, error; {} leaves all three unset.
        Callback expected;
    } cases[] = {
        {"GET /callback?code=abc&state=xyz HTTP/1.1\r\n", {some("abc"), some("xyz"), std::nullopt}},
        {"GET /favicon.ico HTTP/1.1\r\n", {}},
        {"GET /callback?error=access_denied&state=s HTTP/1.1\r\n", {std::nullopt, some("s"), some("access_denied")}},
        {"POST /other?code=1&state=2 HTTP/1.0\r\n", {some("1"), some("2"), std::nullopt}},
        {"GET /callback?code=1&code=2&Code=3 HTTP/1.1\r\n", {some("2"), std::nullopt, std::nullopt}},
        {"GET /callback?code=x+y%20z HTTP/1.1\r\n", {some("x y z"), std::nullopt, std::nullopt}},
        {"GET /callback?code=%zz&state=100% HTTP/1.1\r\n", {some("%zz"), some("100%"), std::nullopt}},
        {"GET /callback?code=%4&state=%%41 HTTP/1.1\r\n", {some("%4"), some("%A"), std::nullopt}},
        {"GET /callback?code=%ff%fe HTTP/1.1\r\n", {some("\xEF\xBF\xBD\xEF\xBF\xBD"), std::nullopt, std::nullopt}},
        {"GET /callback?code=caf%C3%A9 HTTP/1.1\r\n", {some("caf\xC3\xA9"), std::nullopt, std::nullopt}},
        {"GET /callback?code&state=a=b&=c HTTP/1.1\r\n", {std::nullopt, some("a=b"), std::nullopt}},
        {"GET   \t /callback?code=spaced   HTTP/1.1\r\n", {some("spaced"), std::nullopt, std::nullopt}},
        {"GET\xC2\xA0/callback?code=nbsp HTTP/1.1\r\n", {some("nbsp"), std::nullopt, std::nullopt}},
        {"/callback?code=first-word-only\r\n", {}},
        {"", {}},
        {"GET /callback?code= HTTP/1.1\r\n", {some(""), std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_request_line(c.line), c.expected) << c.line;
}

TEST(CallbackPages, AreWrittenExactly) {
    // Content-Length counts the bytes after the blank line, so a change to the page text usually
    // changes the expected header too.
    EXPECT_EQ(callback_reply(true),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 451\r\nConnection: close\r\n\r\n"
              "<!doctype html><html><head><meta charset=\"utf-8\"><title>You are signed in</title><style>"
              "body{font-family:system-ui,sans-serif;display:flex;align-items:center;justify-content:center;height:100vh;"
              "margin:0;background:#f6f7f9;color:#16181d}div{text-align:center}h1{font-size:20px;margin:0 0 8px}"
              "p{color:#6b7488;margin:0}</style></head><body><div><h1>You are signed in</h1>"
              "<p>You can close this tab and go back to where you started.</p></div></body></html>");
    const std::string stopped = callback_reply(false);
    EXPECT_NE(stopped.find("<title>Sign-in stopped</title>"), std::string::npos);
    EXPECT_NE(stopped.find("<h1>Sign-in stopped</h1><p>Nothing was shared. You can close this tab.</p>"), std::string::npos);
}

// Returns a connected descriptor that the caller must close, or -1 if the connection fails. Tests
// also use the -1 to show that a listener has gone.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the text and reads the whole reply until the listener closes the connection.
std::string send_request(int port, const std::string& text) {
    // MSG_NOSIGNAL keeps a send to a closed peer from killing the test process with SIGPIPE.
    // Shutting down the write side signals end of input but leaves the socket readable, so even an
    // empty text can still get a reply.
    const int fd = connect_to(port);
    // This text matches neither page, so a refused connection shows up as a failed comparison.
    if (fd < 0) return "(refused)";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    // Zero means an orderly close and a negative value an error; both end the loop and keep what
    // has arrived so far.
    ssize_t got = 0;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return reply;
}

// The first value limits the whole wait, the second a single connection.
const WaitLimits kQuick{5s, 300ms, 20ms};

TEST(LoopbackWait, StoppedPagesKeepWaitingUntilACodeComes) {
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener) << listener.error();
    const int port = listener->port();
    // The async policy forces a separate thread; a deferred wait would not start until get(),
    // leaving the client blocked in recv. The future is declared after the listener, so its
    // destructor joins the thread before the captured listener is destroyed.
    auto waited = std::async(std::launch::async, [&] { return std::move(*listener).wait(kQuick); });

    EXPECT_EQ(send_request(port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"), callback_reply(false));
    EXPECT_EQ(send_request(port, ""), callback_reply(false));  // closed before sending anything
    EXPECT_EQ(send_request(port, "GET /callback?code=abc&state=xyz HTTP/1.1\r\n\r\n"), callback_reply(true));

    auto result = waited.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Callback{some("abc"), some("xyz"), std::nullopt}));
    EXPECT_EQ(connect_to(port), -1) << "the listener closes when the wait ends";
}

TEST(LoopbackWait, AnErrorEndsTheWaitWithTheStoppedPage) {
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener);
    const int port = listener->port();
    auto waited = std::async(std::launch::async, [&] { return std::move(*listener).wait(kQuick); });
    // The browser sees the stopped page, yet the wait itself succeeds: the error travels inside
    // the Callback, not as a failed result.
    EXPECT_EQ(send_request(port, "GET /callback?error=access_denied&state=s HTTP/1.1\r\n"), callback_reply(false));
    auto result = waited.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, some("access_denied"));
}

// Reads until the listener closes the connection.
std::string reply_on(int fd) {
    std::string reply;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(got));
    return reply;
}

// Browsers open connections ahead of need and may never send on them.
TEST(LoopbackWait, SilentConnectionsNeitherHoldUpNorEndTheWait) {
    struct Case {
        const char* name;
        std::chrono::milliseconds per_connection;
        const char* sent;
        // How long the test pauses before the real request. 600ms is well past the 200ms limit,
        // while 0ms sends the real request with the silent connection still open.
        std::chrono::milliseconds silence;
        bool reset = false;
    } cases[] = {
        {"a silent connection still open", 10s, "", 0ms},
        {"a silent connection past its limit", 200ms, "", 600ms},
        {"half a line, then silence past its limit", 200ms, "GET /callback?co", 600ms},
        {"half a line, then a reset", 10s, "GET /callback?co", 100ms, true},
    };
    for (const Case& c : cases) {
        auto listener = LoopbackListener::open();
        ASSERT_TRUE(listener);
        const int port = listener->port();
        auto waited = std::async(std::launch::async, [&] { return std::move(*listener).wait({30s, c.per_connection, 20ms}); });
        const int silent = connect_to(port);
        ASSERT_GE(silent, 0);
        ::send(silent, c.sent, std::strlen(c.sent), MSG_NOSIGNAL);
        std::this_thread::sleep_for(c.silence);
        if (c.reset) {
            // Lingering for zero seconds makes close send a reset instead of a normal end of
            // stream, so the listener sees a failed connection halfway through a line.
            const linger abort{1, 0};
            ::setsockopt(silent, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(silent);
        }

        EXPECT_EQ(send_request(port, "GET /callback?code=abc&state=xyz HTTP/1.1\r\n\r\n"), callback_reply(true)) << c.name;
        auto result = waited.get();
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(result->code, some("abc")) << c.name;
        // The reset case has already closed this descriptor, so it must not be read or closed
        // again.
        if (c.reset) continue;
        EXPECT_EQ(reply_on(silent), "") << c.name << ": a connection that never sent its line gets no page";
        ::close(silent);
    }
}

TEST(LoopbackWait, FailuresEndTheWait) {
    struct Case {
        const char* name;
        // Runs on the test thread once the wait has been launched. The endless line is 71680 bytes
        // without a newline.
        std::function<void(int port)> client;
        const char* error;
    } cases[] = {
        {"invalid UTF-8", [](int port) { send_request(port, "GET /callback?code=\xff HTTP/1.1\r\n"); },
         "Could not read the request: stream did not contain valid UTF-8"},
        {"endless line", [](int port) { send_request(port, std::string(70 * 1024, 'a')); },
         "Could not read the request: the request line is too long"},
        {"nobody comes", [](int) {}, "Sign-in timed out. Nothing was changed."},
    };
    for (const Case& c : cases) {
        auto listener = LoopbackListener::open();
        ASSERT_TRUE(listener);
        // Only the timeout message starts with S, so that case gets a short 400ms wait; the others
        // get 5s so that the request's own error arrives first.
        const WaitLimits limits{c.error[0] == 'S' ? 400ms : 5s, 300ms, 20ms};
        const int port = listener->port();
        auto waited = std::async(std::launch::async, [&] { return std::move(*listener).wait(limits); });
        c.client(port);
        auto result = waited.get();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

TEST(PendingSignIn, HoldsOneListenerAtATime) {
    PendingSignIn pending;
    EXPECT_EQ(pending.await(kQuick).error(), "the sign-in was not started");
    // Cancelling with nothing pending must be harmless, and the begin calls below must still work.
    pending.cancel();

    auto first = pending.begin();
    auto second = pending.begin();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(connect_to(*first), -1) << "a second begin closes the first listener";

    auto waited = std::async(std::launch::async, [&] { return pending.await(kQuick); });
    EXPECT_EQ(send_request(*second, "GET /callback?code=abc HTTP/1.1\r\n"), callback_reply(true));
    ASSERT_TRUE(waited.get());
    EXPECT_EQ(pending.await(kQuick).error(), "the sign-in was not started") << "a second await finds the slot empty";

    // Cancelling before any await empties the slot, so the next await reports that nothing was
    // started, not a cancellation.
    ASSERT_TRUE(pending.begin());
    pending.cancel();
    EXPECT_EQ(pending.await(kQuick).error(), "the sign-in was not started");
}

TEST(PendingSignIn, CancelEndsTheRunningWaitAndNotALaterOne) {
    PendingSignIn pending;
    // With 300s for the whole wait, a prompt end can only come from the cancel, not from a
    // timeout.
    const WaitLimits whole_wait{300s, 5s, 120ms};
    auto port = pending.begin();
    ASSERT_TRUE(port);
    auto waited = std::async(std::launch::async, [&] { return pending.await(whole_wait); });
    // The reply proves that await has already taken the listener. Without this step, cancel could
    // run first and the result would be "the sign-in was not started".
    EXPECT_EQ(send_request(*port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), callback_reply(false)) << "the wait runs";
    pending.cancel();
    auto result = waited.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kSignInCancelled);
    EXPECT_EQ(connect_to(*port), -1) << "the cancelled wait closed its listener";

    // The earlier cancel must not carry over: a new begin and await on the same object has to
    // finish with its code.
    auto next = pending.begin();
    ASSERT_TRUE(next);
    auto next_wait = std::async(std::launch::async, [&] { return pending.await(kQuick); });
    EXPECT_EQ(send_request(*next, "GET /callback?code=abc HTTP/1.1\r\n"), callback_reply(true));
    auto next_result = next_wait.get();
    ASSERT_TRUE(next_result) << next_result.error();
    EXPECT_EQ(next_result->code, some("abc"));
}

}  // namespace
}  // namespace corvane
