#pragma once

// The command console as a child process: requests go in a line each on its
// standard input, replies are collected a line each from its standard output
// by a thread of their own, so a large request never waits on unread replies.

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::testing {

struct ConsoleOptions {
    std::vector<std::string> args;
    // Set over this process's environment; an empty optional removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    // Where its standard error goes.
    std::filesystem::path errors = "/dev/null";
};

inline std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value) entries.push_back(name + "=" + *value);
    }
    return entries;
}

class ConsoleProcess {
public:
    explicit ConsoleProcess(const ConsoleOptions& options) {
        // A console that died must fail the test, not end it with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, options.errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

        std::vector<std::string> args{VANTREL_CONSOLE};
        args.insert(args.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment_with(options.env);
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);

        ::close(in[0]);
        input_ = in[1];
        ::close(out[1]);
        reader_ = std::thread([this, fd = out[0]] { read_replies(fd); });
    }

    ~ConsoleProcess() {
        close_input();
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // False when the console no longer reads.
    bool send_line(std::string line) {
        if (!line.ends_with('\n')) line += '\n';
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t written = ::write(input_, rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }
    bool send(const nlohmann::json& id, std::string_view command, const nlohmann::json& args) {
        return send_line(nlohmann::json{{"id", id}, {"command", command}, {"args", args}}.dump());
    }

    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // The reply carrying this id, once it has come.
    std::optional<nlohmann::json> reply(const nlohmann::json& id, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        std::optional<nlohmann::json> found;
        arrived_.wait_for(lock, limit, [&] {
            for (const nlohmann::json& reply : replies_) {
                if (reply.is_object() && reply.contains("id") && reply["id"] == id) {
                    found = reply;
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }
    // Sends one request and waits for its reply.
    std::optional<nlohmann::json> call(std::string_view command, const nlohmann::json& args = nlohmann::json::object(),
                                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const int id = ++calls_;
        if (!send(id, command, args)) return std::nullopt;
        return reply(id, limit);
    }

    // Every line read so far, parsed; a line that is not JSON is kept as its text.
    std::vector<nlohmann::json> replies() {
        std::lock_guard lock(mutex_);
        return replies_;
    }
    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // Waits until at least `count` lines have come, or the output ended.
    bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return replies_.size() >= count || ended_; }) && replies_.size() >= count;
    }

    // The exit code, or -1 when it did not exit by itself within the limit (it is killed then) or died of a signal.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        close_input();
        if (pid_ <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int raw = 0;
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                status_ = raw;
                break;
            }
            if (done < 0 || std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                status_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (reader_.joinable()) reader_.join();
        return *status_ != -1 && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

    // Kills it at once and collects what it had written.
    void kill_now() {
        close_input();
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int raw = 0;
            ::waitpid(pid_, &raw, 0);
            status_ = raw;
        }
        if (reader_.joinable()) reader_.join();
    }

private:
    void read_replies(int fd) {
        std::string pending;
        char buffer[65536];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<std::size_t>(got));
            pending.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
                replies_.push_back(parsed.is_discarded() ? nlohmann::json(line) : std::move(parsed));
            }
            arrived_.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        ended_ = true;
        arrived_.notify_all();
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int calls_ = 0;
    std::optional<int> status_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<nlohmann::json> replies_;
    std::string output_;
    bool ended_ = false;
    std::thread reader_;
};

// One command of the console's own listing.
struct ListedCommand {
    std::string name;
    std::vector<std::pair<std::string, std::string>> args;  // key, kind
    std::string runs;
};

inline std::vector<ListedCommand> listed_commands() {
    ConsoleOptions options;
    options.args = {"--list-commands"};
    ConsoleProcess listing(options);
    std::vector<ListedCommand> commands;
    if (listing.wait_exit() != 0) return commands;
    for (const nlohmann::json& line : listing.replies()) {
        ListedCommand command{line.at("name"), {}, line.at("runs")};
        for (const nlohmann::json& arg : line.at("args")) command.args.emplace_back(arg.at("key"), arg.at("kind"));
        commands.push_back(std::move(command));
    }
    return commands;
}

// A console confined to `home`: its configuration there, no display, the
// session bus given (none that answers by default), and `home`/bin first on PATH,
// where a test puts the launcher the console starts as the browser.
inline std::map<std::string, std::optional<std::string>> confined_env(
    const std::filesystem::path& home, std::optional<std::string> bus = std::nullopt) {
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus.value_or("unix:path=/nonexistent/vantrel-no-session-bus")},
        {"PATH", (home / "bin").string() + ":/usr/bin:/bin"},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vantrel::testing
