// A console killed with SIGKILL at random moments while it rewrites the
// settings file or the snapshot, over and over, beside another process that
// keeps the disk and the processor busy. After every kill the file holds one
// whole version, no older than the last one acknowledged; once the next
// console has read and written it, nothing else is left in the folder.
#include "console_process.h"
#include "temp_folder.h"

#include <corvane/settings.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::ConsoleOptions;
using testing::ConsoleProcess;

constexpr int kKills = 200;
// Versions 1..kVersions are written by each console that is killed; 0 is the one it starts from.
constexpr int kVersions = 3;
constexpr std::size_t kVersionSize = 64 * 1024;

std::string version_text(int version) {
    return std::to_string(version) + ":" + std::string(kVersionSize, static_cast<char>('a' + version % 26));
}

// The version a text holds, when it is exactly one of them.
std::optional<int> version_of(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    int version = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (error != std::errc() || *end != ':' || version < 0 || version > kVersions || text != version_text(version)) return std::nullopt;
    return version;
}

// A shell loop that keeps rewriting a file with random bytes: work for the
// processor and the disk. It runs in a process group of its own, so that it
// and the writer it runs at that moment stop together.
class DiskLoad {
public:
    explicit DiskLoad(const fs::path& file) {
        const std::string loop = "while :; do dd if=/dev/urandom of='" + file.string() + "' bs=1M count=4 conv=notrunc status=none; done";
        char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(loop.c_str()), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, "/bin/sh", nullptr, &attributes, argv, environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~DiskLoad() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    DiskLoad(const DiskLoad&) = delete;
    DiskLoad& operator=(const DiskLoad&) = delete;

private:
    pid_t pid_ = -1;
};

// Files made in a folder, as the kernel reports them. The app only ever
// renames its files into place, so a file made there is a partial one.
class FilesMade {
public:
    explicit FilesMade(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Renames are watched too: the kernel merges a repeated event left unread, and a partial file's name may repeat.
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_FROM);
    }
    ~FilesMade() {
        if (fd_ >= 0) ::close(fd_);
    }
    FilesMade(const FilesMade&) = delete;
    FilesMade& operator=(const FilesMade&) = delete;

    bool watching() const { return fd_ >= 0; }
    void forget_earlier() {
        while (read_events() >= 0) {
        }
    }
    // Waits until `count` more files have been made.
    bool wait_for(int count, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            count -= std::max(read_events(), 0);
        }
        return true;
    }

private:
    // The files made among the events read; -1 when there were none to read.
    int read_events() {
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) return -1;
        int files = 0;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_CREATE) ++files;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return files;
    }

    int fd_;
};

// One file the console rewrites: the command that writes a version, the one
// that reads it back, and how the file on disk shows which version it holds.
struct Rewrite {
    const char* name;
    const char* file;
    bool signed_in;
    const char* write_command;
    std::function<Json(int version, const std::string& tag)> write_args;
    const char* read_command;
    Json read_args;
    std::function<std::optional<int>(const Json& file, const std::string& tag)> version_in_file;
};

void PrintTo(const Rewrite& rewrite, std::ostream* out) { *out << rewrite.name; }

const Rewrite kRewrites[] = {
    {"settings", "settings.json", false, "set_setting",
     [](int version, const std::string&) { return Json{{"key", "ui.crash"}, {"value", version_text(version)}}; },
     "get_setting", {{"key", "ui.crash"}},
     [](const Json& file, const std::string&) -> std::optional<int> {
         if (!file.is_object() || file.size() != 1 || !file.contains("ui.crash")) return std::nullopt;
         return version_of(file["ui.crash"]);
     }},
    {"snapshot", "list-cache.json", true, "list_cache_write",
     [](int version, const std::string& tag) { return Json{{"text", version_text(version)}, {"tag", tag}}; },
     "list_cache_read", Json::object(),
     [](const Json& file, const std::string& tag) -> std::optional<int> {
         if (!file.is_object() || file.size() != 2 || file.value("tokenTag", "") != tag || !file.contains("entry")) return std::nullopt;
         return version_of(file["entry"]);
     }},
};

class CrashSafety : public ::testing::TestWithParam<Rewrite> {
protected:
    CrashSafety() {
        fs::create_directories(folder());
        if (GetParam().signed_in) {
            std::ofstream(folder() / "settings.json") << Json{{"accountToken", "crash-token"}, {"listApiBase", "http://127.0.0.1:9/api"}}.dump(2);
        }
        options_.env = testing::confined_env(home_.path());
        options_.errors = home_.path() / "console-errors";
    }

    fs::path folder() const { return home_.path() / "config" / "app.pellory.list"; }
    fs::path file() const { return folder() / GetParam().file; }

    std::set<std::string> folder_entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> expected_entries() const {
        return GetParam().signed_in ? std::set<std::string>{"settings.json", GetParam().file} : std::set<std::string>{GetParam().file};
    }

    // The version the file holds, or none when it is not one whole version.
    std::optional<int> version_on_disk() const {
        return GetParam().version_in_file(Json::parse(testing::file_text(file()), nullptr, false), tag_);
    }

    // What a fresh console does first: it reads the version back and writes
    // version 0 once, after which the folder holds only the app's own files.
    void next_operation(ConsoleProcess& console, std::optional<int> expected) {
        const auto read = console.call(GetParam().read_command, GetParam().read_args);
        ASSERT_TRUE(read && read->contains("ok")) << (read ? read->dump().substr(0, 300) : "no reply");
        EXPECT_EQ(version_of(read->at("ok")), expected) << read->dump().substr(0, 100);
        const auto written = console.call(GetParam().write_command, GetParam().write_args(0, tag_));
        ASSERT_TRUE(written && written->contains("ok")) << (written ? written->dump().substr(0, 300) : "no reply");
        EXPECT_EQ(folder_entries(), expected_entries()) << "after the next read and write";
    }

    // Versions 1..kVersions, each request carrying kFirstId + its version as id; all are queued at once.
    void send_stream(ConsoleProcess& console) {
        for (int version = 1; version <= kVersions; ++version) {
            ASSERT_TRUE(console.send(kFirstId + version, GetParam().write_command, GetParam().write_args(version, tag_)));
        }
    }

    static constexpr int kFirstId = 1000;
    testing::TempFolder home_;
    ConsoleOptions options_;
    std::string tag_;
};

TEST_P(CrashSafety, AKilledRewriteLeavesOneWholeVersionAndTheNextOperationNoLeftovers) {
    if (GetParam().signed_in) {
        ConsoleProcess console(options_);
        const auto tag = console.call("list_cache_tag");
        ASSERT_TRUE(tag && tag->at("ok").is_string()) << (tag ? tag->dump() : "no reply");
        tag_ = tag->at("ok");
    }
    const DiskLoad load(home_.path() / "load");

    // The whole stream, unkilled, sets how long a killed console may go on.
    std::chrono::microseconds window{};
    {
        ConsoleProcess writer(options_);
        next_operation(writer, std::nullopt);
        const auto sent = std::chrono::steady_clock::now();
        send_stream(writer);
        ASSERT_TRUE(writer.wait_for_lines(2 + kVersions, 120s));
        window = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent);
        for (const Json& reply : writer.replies()) ASSERT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 300);
        ASSERT_EQ(writer.wait_exit(), 0);
    }
    std::optional<int> held = version_on_disk();
    ASSERT_EQ(held, kVersions);

    // Every other kill comes at any moment of the stream; the rest come as
    // one of its partial files is made, so that however fast the file system,
    // many land inside a rewrite.
    FilesMade made(folder());
    ASSERT_TRUE(made.watching());
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, window.count());
    std::uniform_int_distribution<int> partial(1, kVersions);
    int caught_mid_write = 0;
    for (int kill = 0; kill < kKills && !HasFatalFailure(); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ConsoleProcess writer(options_);
        ASSERT_TRUE(writer.started());
        next_operation(writer, held);
        made.forget_earlier();
        const auto sent = std::chrono::steady_clock::now();
        send_stream(writer);
        if (kill % 2 == 0) {
            std::this_thread::sleep_until(sent + std::chrono::microseconds(moment(random)));
        } else {
            ASSERT_TRUE(made.wait_for(partial(random), 60s)) << "the stream's rewrites made no partial file";
        }
        writer.kill_now();

        int acknowledged = 0;
        for (const Json& reply : writer.replies()) {
            ASSERT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 300);
            acknowledged = std::max(acknowledged, reply.at("id").get<int>() - kFirstId);
        }
        held = version_on_disk();
        ASSERT_TRUE(held) << "the file is not one whole version: " << testing::file_text(file()).substr(0, 100);
        // Writes run one after another: only the one in flight may be missing from the acknowledgements.
        EXPECT_GE(*held, acknowledged);
        EXPECT_LE(*held, acknowledged + 1);
        if (folder_entries() != expected_entries()) ++caught_mid_write;
    }
    ConsoleProcess last(options_);
    next_operation(last, held);
    EXPECT_EQ(last.wait_exit(), 0);
    EXPECT_GT(caught_mid_write, 0) << "no kill came while a rewrite was under way; the stream took " << window.count() << " µs";
    RecordProperty("caught_mid_write", caught_mid_write);
}

INSTANTIATE_TEST_SUITE_P(Console, CrashSafety, ::testing::ValuesIn(kRewrites),
                         [](const ::testing::TestParamInfo<Rewrite>& param) { return std::string(param.param.name); });

pid_t spawn_child(const char* program, const char* argument) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

// Another process of the app may be in the middle of its own rewrite: only
// the partial files of processes that are gone are taken away.
TEST(SettingsPartials, TheNextRewriteRemovesThoseOfGoneProcessesOnly) {
    testing::TempFolder home;
    const testing::ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
    const corvane::SettingsFile settings("app.test.list");
    const auto located = settings.locate();
    ASSERT_TRUE(located);
    const fs::path folder = located->parent_path();

    const pid_t gone = spawn_child("/bin/true", nullptr);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const pid_t alive = spawn_child("/bin/sleep", "60");
    ASSERT_GT(alive, 0);
    const std::string gone_partial = "settings.json." + std::to_string(gone) + "-4.part";
    const std::string own_partial = "settings.json." + std::to_string(getpid()) + "-7.part";
    const std::string alive_partial = "settings.json." + std::to_string(alive) + "-0.part";
    const std::vector<std::string> others = {"settings.json.bak", "settings.json.part", "settings.json.12x-1.part",
                                             "settings.json.1-.part", "notes." + std::to_string(gone) + "-1.part"};
    for (const std::string& name : others) std::ofstream(folder / name) << "kept";
    for (const std::string& name : {gone_partial, own_partial, alive_partial}) std::ofstream(folder / name) << "{\"half";

    ASSERT_TRUE(settings.set("ui.k", 1));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);

    std::set<std::string> expected(others.begin(), others.end());
    expected.insert({"settings.json", alive_partial});
    EXPECT_EQ(left, expected);
    EXPECT_EQ(settings.read(), (Json{{"ui.k", 1}}));
}

}  // namespace
}  // namespace vantrel
