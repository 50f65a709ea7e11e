/*
 * Receives the browser's redirect at the end of a sign-in through a small HTTP listener on the
 * loopback address. PendingSignIn::begin opens the listener and returns its port, take hands it
 * over, and wait then accepts connections one at a time. For each connection, the first request
 * line is read, its query is parsed into a Callback, and a page is sent back before the socket is
 * closed. A mutex guards the pending slot, while the wait itself runs on a listener that has
 * already left it.
 */
#include "loopback.h"

#include "system.h"
#include "text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

// Counted in bytes with the line feed: a line of exactly 65536 bytes still passes.
constexpr std::size_t kLongestRequestLine = 64 * 1024;

// The second word of a valid UTF-8 line; words are separated by runs of white space.
std::string_view request_target(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    std::string_view rest = line;
    while (!rest.empty() && words.size() < 2) {
        // Offset of the code point about to be taken. For "GET /?code=a HTTP/1.1" the first word
        // ends at 3, the second starts at 4 and ends at 12, which gives "/?code=a".
        const std::size_t at = line.size() - rest.size();
        if (is_white_space(take_code_point(rest))) {
            if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    // A word that runs to the end of the line has no white space after it to close it, so it is
    // added here.
    if (words.size() < 2 && start != std::string_view::npos) words.push_back(line.substr(start));
    return words.size() >= 2 ? words[1] : std::string_view{};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Both texts go into the HTML unescaped, so they must be fixed wording, as in callback_reply, and
// not anything taken from the request.
std::string page(std::string_view title, std::string_view text) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
    html.append(title).append(
        "</title><style>body{font-family:system-ui,sans-serif;display:flex;align-items:center;justify-content:center;"
        "height:100vh;margin:0;background:#f6f7f9;color:#16181d}div{text-align:center}h1{font-size:20px;margin:0 0 8px}"
        "p{color:#6b7488;margin:0}</style></head><body><div><h1>");
    html.append(title).append("</h1><p>").append(text).append("</p></div></body></html>");
    return html;
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a browser
        // that has hung up into an error return instead of a SIGPIPE, which would end the process
        // by default. Such an error only drops the page: the callback has been parsed by then.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Reads up to and including the first line feed, within the connection's time limit.
Result<std::string> read_request_line(int fd, std::chrono::milliseconds limit) {
    // One deadline covers the whole line, so a client that sends a byte at a time does not renew
    // its limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    char buffer[1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(sys::error_text(errno));
        }
        if (ready == 0) return fail(sys::error_text(EAGAIN));
        // Peek first so that nothing after the line feed is consumed.
        const ssize_t peeked = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
        if (peeked < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(sys::error_text(errno));
        }
        // The peer closed before a line feed. What has arrived so far is returned, possibly an
        // empty line, which parses to an empty Callback.
        if (peeked == 0) break;
        std::size_t take = static_cast<std::size_t>(peeked);
        const void* feed = std::memchr(buffer, '\n', take);
        // Takes the line feed too: in "GET / HTTP/1.1\r\n" it is at index 15, so 16 bytes are
        // consumed.
        if (feed) take = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer) + 1;
        const ssize_t got = ::recv(fd, buffer, take, 0);
        if (got <= 0) continue;
        line.append(buffer, static_cast<std::size_t>(got));
        if (line.size() > kLongestRequestLine) return fail("the request line is too long");
        if (feed) break;
    }
    // request_target walks the line by code points and relies on this check.
    if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
    return line;
}

}  // namespace

std::string decode_query_value(std::string_view value) {
    std::string bytes;
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Repair waits until all bytes are decoded, since one character can span several escapes:
    // "%C3%A9" is a single two-byte character.
    return utf8_lossy(bytes);
}

Callback parse_request_line(std::string_view line) {
    Callback callback;
    const std::string_view target = request_target(line);
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return callback;
    std::string_view query = target.substr(question + 1);
    // Splits at "&", then at the first "=", so a value may itself contain "=". Pieces without "="
    // are skipped, "code=" yields a present but empty code, and the last of repeated keys wins.
    // Keys are compared undecoded.
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = piece.substr(0, eq);
            const std::string_view value = piece.substr(eq + 1);
            if (key == "code") callback.code = decode_query_value(value);
            if (key == "state") callback.state = decode_query_value(value);
            if (key == "error") callback.error = decode_query_value(value);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return callback;
}

std::string callback_reply(bool success) {
    const std::string html = success ? page("You are signed in", "You can close this tab and go back to where you started.")
                                     : page("Sign-in stopped", "Nothing was shared. You can close this tab.");
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size()) +
           "\r\nConnection: close\r\n\r\n" + html;
}

Result<LoopbackListener> LoopbackListener::open() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("Could not listen: " + sys::error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads the chosen port back into the same
    // structure.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        return fail("Could not listen: " + sys::error_text(error));
    }
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("Could not read the port: " + sys::error_text(error));
    }
    // With a non-blocking listener, accept4 returns at once when nobody is connecting, which lets
    // wait look at its deadline.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("Could not set the listener: " + sys::error_text(error));
    }
    return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
    // A descriptor of -1 marks the source as empty, so its destructor does not close the socket
    // that now belongs here.
    other.fd_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        port_ = other.port_;
        other.fd_ = -1;
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

Result<Callback> LoopbackListener::wait(const WaitLimits& limits) && {
    // Moving into a local ties the socket to this call: each return path closes it, and the object
    // waited on is left empty.
    const LoopbackListener owned = std::move(*this);
    const int fd = owned.fd_;
    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    for (;;) {
        // Checked between connections; a connection already accepted is still read under its own
        // limit.
        if (std::chrono::steady_clock::now() >= deadline) return fail("Sign-in timed out. Nothing was changed.");
        const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                std::this_thread::sleep_for(limits.poll);
                continue;
            }
            return fail("Could not accept: " + sys::error_text(errno));
        }
        // An accepted socket may inherit non-blocking mode; reading waits on poll either way.
        const int flags = ::fcntl(connection, F_GETFL);
        // Blocking mode matters for the reply: send_all gives up on EAGAIN, which would cut the
        // page short.
        if (flags >= 0) ::fcntl(connection, F_SETFL, flags & ~O_NONBLOCK);
        auto line = read_request_line(connection, limits.per_connection);
        if (!line) {
            ::close(connection);
            return fail("Could not read the request: " + line.error());
        }
        Callback callback = parse_request_line(*line);
        // Requests with neither a code nor an error, such as a browser's favicon request, get the
        // stopped page and the loop goes on.
        const bool finished = callback.code || callback.error;
        send_all(connection, callback_reply(callback.code.has_value()));
        ::close(connection);
        if (finished) return callback;
    }
}

Result<int> PendingSignIn::begin() {
    auto listener = LoopbackListener::open();
    if (!listener) return fail(listener.error());
    const int port = listener->port();
    std::lock_guard lock(mutex_);
    // Replacing a listener that is still pending closes its socket through the move assignment.
    // Since the new one is opened first, a failed open leaves the earlier one in place.
    listener_ = std::move(*listener);
    return port;
}

std::optional<LoopbackListener> PendingSignIn::take() {
    std::lock_guard lock(mutex_);
    std::optional<LoopbackListener> taken = std::move(listener_);
    // A moved-from optional still holds a value, so the reset is what makes the slot empty.
    listener_.reset();
    return taken;
}

// Closes only a listener still in the slot; one already handed out by take is not affected.
void PendingSignIn::cancel() {
    std::lock_guard lock(mutex_);
    listener_.reset();
}

}  // namespace corvane
