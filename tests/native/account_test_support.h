/*
 * Lets account tests run commands without a window and gives them network peers to run against.
 * The servers and the service each own a socket or child process for the life of the object and
 * hand out an address, which a test puts in its settings or passes to the sign-in helpers.
 * SilentServer is also the building block for the others on loopback: CannedServer accepts on its
 * socket, and refused_address borrows its port. Signing in chains a proof key, the redirect of the
 * sign-in page and the account_exchange command.
 */
#pragma once

// Real peers for the account tests: the development service as a child
// process, and small servers on 127.0.0.1 that answer badly or not at all.

#include "command.h"
#include "host.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::testing {

// Both dialogs return an empty optional, meaning that no path was chosen, so a command body never
// waits for a person.
class NoDialogHost final : public Host {
public:
    std::string shell_version() const override { return "test"; }
    FileChoice choose_file_to_open(std::string_view) override { return std::optional<std::filesystem::path>(); }
    FileChoice choose_file_to_save(std::string_view, std::string_view, const std::vector<FileFilter>&) override {
        return std::optional<std::filesystem::path>();
    }
};

// Decodes the record and runs the command's body on this thread.
inline CommandResult run_command(const CommandTable& table, std::string_view name, const Json& record = Json::object()) {
    const Command* command = find_command(table, name);
    // An unknown name and a record that does not decode both come back as failures, before the
    // body runs.
    if (!command) return corvane::fail(unknown_command_text(name));
    auto args = decode_args(*command, record);
    if (!args) return corvane::fail(args.error());
    // The host lives for this one call, so a body must not keep a reference to it.
    NoDialogHost host;
    return command->body(*args, host);
}

// The development service on a free port; killed when the object goes.
class DevService {
public:
    // Blocks until the child has printed its first line, which becomes the address. If the pipe or
    // the spawn fails, the address stays empty.
    explicit DevService(std::vector<std::string> args) {
        // The program path must go in before the pointers below are taken, because inserting moves
        // the strings.
        args.insert(args.begin(), VANTREL_DEVSERVICE);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, which is how its address
        // reaches this process.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // These pointers lead into args, which must stay unchanged until the spawn returns; the
        // null pointer ends the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // While this process held the write end, a child that died early would give no end of
        // file, and the loop below would sit out its timeout.
        close(out[1]);
        char c = 0;
        while (pid_ > 0) {
            pollfd p{out[0], POLLIN, 0};
            // Reads one byte at a time so as to stop right at the line feed. The 20 seconds apply
            // to each byte, not to the whole line.
            if (poll(&p, 1, 20000) <= 0 || read(out[0], &c, 1) != 1 || c == '\n') break;
            address_ += c;
        }
        close(out[0]);
    }
    ~DevService() {
        // Without a child pid_ is -1, and kill would take that as every process this user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child, so none is left behind as a zombie between tests.
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and reap the same child a second time.
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// Bytes gather in bits, and a digit is written whenever six are ready. There is no padding: 32
// bytes are 256 bits, which give 42 full digits and one for the last 4 bits, 43 in all.
inline std::string base64url(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    unsigned bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Bits already written move up and out of the unsigned value; the mask below keeps them
        // out of later digits.
        bits = (bits << 8) | bytes[i];
        count += 8;
        while (count >= 6) {
            count -= 6;
            text += digits[(bits >> count) & 0x3F];
        }
    }
    // The 2 or 4 bits left over are filled up with zeros on the right. The single byte 0xFF gives
    // 63 and then 48, the text "_w".
    if (count > 0) text += digits[(bits << (6 - count)) & 0x3F];
    return text;
}

// A proof key and its S256 challenge, as the sign-in page expects them.
struct ProofKey {
    std::string verifier;
    std::string challenge;
};

inline ProofKey make_proof_key() {
    unsigned char random[32];
    RAND_bytes(random, sizeof random);
    ProofKey key;
    key.verifier = base64url(random, sizeof random);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is taken over the verifier's text, not over the random bytes behind it, as S256
    // demands.
    EVP_Digest(key.verifier.data(), key.verifier.size(), digest, &length, EVP_sha256(), nullptr);
    key.challenge = base64url(digest, length);
    return key;
}

// What a browser does on the auto-approving sign-in page: follow nothing,
// read the code from the redirect to the loopback return.
inline std::string approved_code(const std::string& site, const ProofKey& key) {
    CURL* easy = curl_easy_init();
    const std::string url = site + "/account/authorize/?redirect=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&device=tests&app=list&challenge=" +
                            key.challenge + "&state=s";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    // Drops the page body. Returning the full size matters, since curl aborts a transfer whose
    // callback reports fewer bytes.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    std::string code;
    char* location = nullptr;
    if (curl_easy_perform(easy) == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        // Copied because the text belongs to the curl handle and goes away with the cleanup.
        const std::string target = location;
        const auto start = target.find("code=");
        // From "?code=abc&state=s" this takes "abc". When no & follows, the count is still huge
        // and substr stops at the end of the text. Any failure leaves the code empty.
        if (start != std::string::npos) code = target.substr(start + 5, target.find('&', start) - start - 5);
    }
    curl_easy_cleanup(easy);
    return code;
}

// Signs the table's account store in as the account the site approves at once.
inline CommandResult sign_in_approved(const CommandTable& table, const std::string& site) {
    // One key must serve both steps: the page gets its challenge, the exchange its verifier.
    const ProofKey key = make_proof_key();
    return run_command(table, "account_exchange", {{"code", approved_code(site, key)}, {"verifier", key.verifier}});
}

// A listening socket on 127.0.0.1. The kernel completes connections to it,
// but nothing ever reads or answers them.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the kernel picks a free one, which getsockname then reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int fd() const { return fd_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Answers every connection with the same HTTP reply and counts the requests.
class CannedServer {
public:
    explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
        // Started in the constructor body, when the members it uses already exist. Connections are
        // served one after another.
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(listener_.fd(), nullptr, nullptr);
                // The destructor's shutdown wakes a blocked accept. A client that still got in
                // after the flag was set is closed unanswered.
                if (client < 0 || stopping_) {
                    if (client >= 0) ::close(client);
                    return;
                }
                const std::string request = read_request(client);
                {
                    // The request is stored before the count goes up, so a test that sees the
                    // count also finds that request or a newer one.
                    std::lock_guard lock(mutex_);
                    last_request_ = request;
                }
                ++requests_;
                ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~CannedServer() {
        // The flag comes first, so the woken thread sees it. The join must end before the members
        // go, as the thread uses the socket and the reply.
        stopping_ = true;
        ::shutdown(listener_.fd(), SHUT_RDWR);
        thread_.join();
    }
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    std::string address() const { return listener_.address(); }
    int requests() const { return requests_; }
    std::string last_request() const {
        std::lock_guard lock(mutex_);
        return last_request_;
    }

private:
    // The head and as much of the body as Content-Length announces.
    static std::string read_request(int client) {
        std::string request;
        char buffer[8192];
        // The largest value keeps the loop going until the head is complete. With the blank line
        // at offset 100 and a Content-Length of 20, wanted becomes 100 + 4 + 20 = 124.
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
            const auto head_end = request.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            std::size_t length = 0;
            const auto header = request.find("Content-Length: ");
            // A match beyond the head is body text and does not count. Without the header the
            // length stays 0 and the request ends with its head.
            if (header != std::string::npos && header < head_end) length = std::stoul(request.substr(header + 16));
            wanted = head_end + 4 + length;
        }
        return request;
    }

    mutable std::mutex mutex_;
    std::string last_request_;
    SilentServer listener_;
    std::string reply_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

inline std::string http_reply(int status, const std::string& type, const std::string& body) {
    // The length counts bytes, and "Connection: close" matches a server that closes after one
    // reply.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A port on 127.0.0.1 where nothing listens.
inline std::string refused_address() {
    int port = 0;
    {
        SilentServer closing;
        port = std::stoi(closing.address().substr(17));
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace vantrel::testing
