#pragma once

#include "result.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvane {

// What the browser brought back to the loopback listener.
struct Callback {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
    bool operator==(const Callback&) const = default;
};

// Reads the query of an HTTP request line: code, state and error, decoded.
Callback parse_request_line(std::string_view line);

// "+" is a space, "%XX" a byte, any other "%" stays; invalid UTF-8 becomes U+FFFD.
std::string decode_query_value(std::string_view value);

// The whole HTTP reply with the success page (a code came back) or the stopped page.
std::string callback_reply(bool success);

struct WaitLimits {
    std::chrono::milliseconds total{300'000};
    std::chrono::milliseconds per_connection{5'000};
    std::chrono::milliseconds poll{120};
};

// A non-blocking TCP listener on 127.0.0.1 at a port the system chose.
class LoopbackListener {
public:
    static Result<LoopbackListener> open();
    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    ~LoopbackListener();

    int port() const { return port_; }

    // Serves connections side by side until one brings a code or an error, the
    // time is up or `stop` is requested. A connection that has not sent its
    // request line within its own limit is closed and the wait goes on. The
    // listener and every connection still open are closed when the wait ends.
    Result<Callback> wait(const WaitLimits& limits = {}, std::stop_token stop = {}) &&;

private:
    LoopbackListener(int fd, int port) : fd_(fd), port_(port) {}

    int fd_ = -1;
    int port_ = 0;
};

inline constexpr std::string_view kSignInCancelled = "The sign-in was cancelled.";

// The one pending sign-in of the process: at most one listener, begun but not
// yet awaited, and the waits running on listeners taken from it.
class PendingSignIn {
public:
    Result<int> begin();
    // Takes the listener out, leaving the slot empty, and waits on it.
    Result<Callback> await(const WaitLimits& limits = {});
    // Closes the listener in the slot and ends every wait already running;
    // a sign-in begun afterwards is not touched.
    void cancel();

private:
    std::mutex mutex_;
    std::optional<LoopbackListener> listener_;
    std::stop_source running_;
};

}  // namespace corvane
