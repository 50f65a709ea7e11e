// The snapshot commands on real files in a temporary configuration folder.
// Runs without a session bus, so the token's home is the settings file.
#include "account_commands.h"
#include "account_home.h"
#include "dispatcher.h"
#include "queue_executor.h"
#include "settings_commands.h"
#include "snapshot_commands.h"
#include "snapshot_file.h"
#include "stored_snapshot.h"
#include "process.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEntryLimit = 67'108'864;
constexpr const char* kSignInFirst = "Sign in with Pellory first";
constexpr const char* kSignInChanged = "The sign-in changed while this was read";
constexpr const char* kTooLarge = "List's saved task data is too large to keep";

// A text as a JSON string, written as the JSON library writes it.
std::string json_string(const std::string& text) { return ReplyJson(text).dump(-1, ' ', false, ReplyJson::error_handler_t::replace); }

class SnapshotCommands : public testing::AccountHomeTest {
protected:
    SnapshotCommands() {
        add_snapshot_commands(table_, account_);
        sign_in("token-A");
    }

    fs::path folder() const { return temp_.path() / "app.pellory.list"; }
    fs::path snapshot() const { return folder() / "list-cache.json"; }
    fs::path partial() const { return folder() / "list-cache.json.part"; }

    static std::string file_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    void write_settings(const Json& map) {
        ASSERT_TRUE(settings_.folder());
        write_file(folder() / "settings.json", map.dump(2));
    }
    void sign_in(const std::string& token) { write_settings({{"accountToken", token}, {"listApiBase", "http://127.0.0.1:9/api"}}); }
    void sign_out() { write_settings(Json::object()); }

    std::string failure(std::string_view name, const Json& record = Json::object()) {
        auto result = run(name, record);
        return result ? "(succeeded: " + result->dump() + ")" : result.error();
    }
    std::string tag() {
        auto current = run("list_cache_tag");
        return current && current->is_string() ? current->get<std::string>() : std::string();
    }
    CommandResult write(const std::string& text) { return run("list_cache_write", {{"text", text}, {"tag", tag()}}); }
    ReplyJson read() {
        auto entry = run("list_cache_read");
        EXPECT_TRUE(entry) << entry.error();
        return entry ? *entry : ReplyJson();
    }
    // The reply's JSON text, as the page gets it.
    std::string read_text() {
        auto entry = run("list_cache_read");
        EXPECT_TRUE(entry) << entry.error();
        return entry ? std::move(entry).take_reply().text_after("") : std::string();
    }
    std::string record(const std::string& entry) { return "{\"tokenTag\":\"" + tag() + "\",\"entry\":" + entry + "}"; }
};

TEST_F(SnapshotCommands, AWrittenEntryIsStoredInOrderAsUtf8AndReadBackExactly) {
    ASSERT_FALSE(credentials_.available()) << "this suite needs a machine state without a credential store";
    const std::string entry = "{\"format\":1,\"title\":\"Café \\\"ünï\\\" 日本\"}\n\t\x01";
    ASSERT_TRUE(write(entry));
    EXPECT_EQ(file_text(snapshot()), "{\"tokenTag\":\"" + tag() + "\",\"entry\":\"{\\\"format\\\":1,\\\"title\\\":\\\"Café \\\\\\\"ünï\\\\\\\" 日本\\\"}\\n\\t\\u0001\"}");
    struct stat info{};
    ASSERT_EQ(stat(snapshot().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(partial()));

    EXPECT_EQ(read(), entry);
    EXPECT_EQ(read(), entry) << "reading keeps the snapshot of the current sign-in";
    ASSERT_TRUE(write("newer"));
    EXPECT_EQ(read(), "newer");
}

TEST_F(SnapshotCommands, WritesNeedTheCurrentTag) {
    ASSERT_TRUE(write("kept"));
    const std::string before = file_text(snapshot());
    const std::string old_tag = tag();
    sign_in("token-B");
    EXPECT_EQ(failure("list_cache_write", {{"text", "other"}, {"tag", old_tag}}), kSignInChanged);
    EXPECT_EQ(failure("list_cache_write", {{"text", "other"}}), kSignInChanged);
    EXPECT_EQ(failure("list_cache_write", {{"text", "other"}, {"tag", nullptr}}), kSignInChanged);
    EXPECT_EQ(file_text(snapshot()), before);

    sign_out();
    // Signed out, the answer is the same with and without a tag, so the missing sign-in is
    // reported before a tag that does not fit.
    EXPECT_EQ(failure("list_cache_write", {{"text", "other"}}), kSignInFirst);
    EXPECT_EQ(failure("list_cache_write", {{"text", "other"}, {"tag", old_tag}}), kSignInFirst);
    EXPECT_EQ(file_text(snapshot()), before);
}

TEST_F(SnapshotCommands, ASnapshotOfAnotherSignInOrOfNobodyIsDeletedAtTheFirstRead) {
    ASSERT_TRUE(write("of A"));
    sign_in("token-B");
    EXPECT_EQ(read(), nullptr);
    EXPECT_FALSE(fs::exists(snapshot()));
    EXPECT_EQ(read(), nullptr);

    ASSERT_TRUE(write("of B"));
    write_settings({{"accountToken", "token-B"}, {"listApiBase", "http://localhost:9/api"}});
    EXPECT_EQ(read(), nullptr) << "a new base address is a new sign-in";
    EXPECT_FALSE(fs::exists(snapshot()));

    sign_in("token-B");
    ASSERT_TRUE(write("of B"));
    sign_out();
    EXPECT_EQ(run("list_cache_tag")->dump(), "null");
    EXPECT_EQ(read(), nullptr);
    EXPECT_FALSE(fs::exists(snapshot()));
}

TEST_F(SnapshotCommands, DamagedFilesAreDeletedOnRead) {
    const std::string current = tag();
    // Each case breaks the form in one way: cut short, not an object, a field missing or of the
    // wrong type, bytes that are not UTF-8, or text after the end. Where a tag is present it is
    // the current one, so a refusal cannot come from a foreign sign-in.
    const std::string cases[] = {
        "",
        "{\"tokenTag\":\"" + current + "\",\"entry\":\"cut off",
        "42",
        "\"" + current + "\"",
        "[\"" + current + "\",\"x\"]",
        "{\"tokenTag\":\"" + current + "\"}",
        "{\"entry\":\"x\"}",
        "{\"tokenTag\":\"" + current + "\",\"entry\":5}",
        "{\"tokenTag\":null,\"entry\":\"x\"}",
        "{\"tokenTag\":\"" + current + "\",\"entry\":\"bad \xC3\x28 byte\"}",
        "\xFF{\"tokenTag\":\"" + current + "\",\"entry\":\"x\"}",
        "{\"tokenTag\":\"" + current + "\",\"entry\":\"x\"} trailing",
    };
    for (const std::string& text : cases) {
        write_file(snapshot(), text);
        EXPECT_EQ(read(), nullptr) << text;
        EXPECT_FALSE(fs::exists(snapshot())) << text;
    }
    // Fields in another order or with company are still a snapshot.
    write_file(snapshot(), "{\"extra\":[1],\"entry\":\"fine\",\"tokenTag\":\"" + current + "\"}");
    EXPECT_EQ(read(), "fine");
}

TEST_F(SnapshotCommands, EntriesAreLimitedTo64MebibytesOfUtf8) {
    ASSERT_TRUE(write("small"));
    const std::string before = file_text(snapshot());
    EXPECT_EQ(failure("list_cache_write", {{"text", std::string(kEntryLimit + 1, 'x')}, {"tag", tag()}}), kTooLarge);
    std::string three_byte_script;
    for (int i = 0; i < 30'000'000; ++i) three_byte_script += "\xE6\x97\xA5";
    EXPECT_EQ(failure("list_cache_write", {{"text", three_byte_script}, {"tag", tag()}}), kTooLarge);
    // Exactly the limit in a three-byte script and a line feed, which the file holds as two bytes.
    std::string at_limit;
    for (std::size_t i = 0; i < kEntryLimit / 3; ++i) at_limit += "\xE6\x97\xA5";
    at_limit += '\n';
    ASSERT_EQ(at_limit.size(), kEntryLimit);
    EXPECT_EQ(failure("list_cache_write", {{"text", at_limit + "\n"}, {"tag", tag()}}), kTooLarge);
    EXPECT_EQ(file_text(snapshot()), before);
    EXPECT_FALSE(fs::exists(partial()));

    ASSERT_TRUE(write(at_limit));
    EXPECT_EQ(read_text(), json_string(at_limit));
    const std::string largest(kEntryLimit, 'y');
    ASSERT_TRUE(write(largest));
    EXPECT_EQ(read(), largest);

    // Written by something else: the limit counts the entry once read, not its escapes in the file.
    const std::string escaped_to_limit = std::string(kEntryLimit - 1, 'y') + "\x01";
    write_file(snapshot(), record(json_string(escaped_to_limit)));
    EXPECT_EQ(read_text(), json_string(escaped_to_limit));
    for (const std::string& over : {largest + "y", largest + "\\n", "\\u0079" + largest}) {
        write_file(snapshot(), record("\"" + over + "\""));
        EXPECT_EQ(read(), nullptr) << over.substr(0, 10);
        EXPECT_FALSE(fs::exists(snapshot()));
    }
}

// The file as this program writes it is handed back without being read into a
// text and written again; these hold that path to the JSON library's answer.
TEST(StoredSnapshotRecord, EscapesAreWrittenAndFoundAsTheJsonLibraryWritesThemWhereverTheyFall) {
    const std::string tag = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string samples[] = {"\"", "\\", "\\\"", "\"\\", "\\\\", "\b\f\n\r\t", std::string("\0\x01\x1f", 3), "\x7f",
                                   "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\\u0041", "\\/"};
    const auto check = [&](const std::string& entry) {
        const std::string expected = "{\"tokenTag\":" + json_string(tag) + ",\"entry\":" + json_string(entry) + "}";
        const std::string written = serialise_stored_snapshot(tag, entry);
        ASSERT_EQ(written, expected);
        const std::string head = written_record_head(tag);
        ASSERT_EQ(written.substr(0, head.size()), head);
        const auto found = find_written_entry(written.substr(head.size()));
        ASSERT_TRUE(found);
        EXPECT_EQ(written.substr(head.size(), found->json_size), json_string(entry));
        EXPECT_EQ(found->size, entry.size());
    };
    // Around every edge of the blocks that are read and written at once.
    for (const std::string& sample : samples) {
        for (std::size_t offset = 0; offset < 80; ++offset) {
            for (std::size_t tail : {0, 1, 40}) {
                SCOPED_TRACE(::testing::Message() << json_string(sample) << " at " << offset << ", tail " << tail);
                check(std::string(offset, 'a') + sample + std::string(tail, 'b') + (tail ? sample : ""));
            }
        }
    }
    check("");
    // Across the pieces a large entry is written in.
    std::string long_entry;
    while (long_entry.size() < 1'000'000) long_entry += "{\"note\":\"caf\xC3\xA9 \\\"line\\n\\\"\"}\x01";
    check(long_entry);
}

TEST_F(SnapshotCommands, FilesInAnyOtherValidFormAreReadAsTheJsonLibraryReadsThem) {
    struct Case {
        std::string file_entry;  // the entry's JSON string as some other writer wrote it
        std::string reply;       // the JSON text of the reply
    };
    const Case cases[] = {
        {"\"\\/\"", "\"/\""},
        {"\"\\u0041\\u00e9\\u00E9\"", "\"A\xC3\xA9\xC3\xA9\""},
        {"\"\\u000a\\u001F\\u007f\"", "\"\\n\\u001f\x7f\""},
        {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\"\\\\\\b\\f\\n\\r\\t\""},
        // A lone surrogate's escape, as a page's JSON.stringify writes it.
        {"\"\\ud800\"", "\"\xEF\xBF\xBD\""},
        {"\"\\udc00\\ud83d\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        write_file(snapshot(), record(c.file_entry));
        EXPECT_EQ(read_text(), c.reply) << c.file_entry;
    }
    const std::string written = "{\"tokenTag\":\"" + tag() + "\",\"entry\":\"x\"}";
    for (const std::string& spaced : {written + " \n", " " + written, "{\"tokenTag\": \"" + tag() + "\", \"entry\": \"x\"}"}) {
        write_file(snapshot(), spaced);
        EXPECT_EQ(read_text(), "\"x\"") << spaced;
    }
    // Not JSON at all: a raw control character, an escaped closing quote.
    for (const char* damaged : {"\"a\x01\"", "\"a\\\""}) {
        write_file(snapshot(), record(damaged));
        EXPECT_EQ(read(), nullptr) << damaged;
        EXPECT_FALSE(fs::exists(snapshot())) << damaged;
    }
}

TEST_F(SnapshotCommands, RequestsAsThePageEscapesThemAreStoredAndAnsweredByteForByte) {
    // How a page's JSON.stringify writes a text: every escape it uses, and
    // characters outside ASCII as they are, or as \u escapes when hand-written.
    const std::string sent = "a\\\"b\\\\c\\n\\t\\b\\f\\r\\u0001\\u001f\x7f\xC3\xA9\\u00e9\\ud83d\\ude00\\/\xE2\x80\xA8";
    const std::string answered = "a\\\"b\\\\c\\n\\t\\b\\f\\r\\u0001\\u001f\x7f\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80/\xE2\x80\xA8";
    const auto request = [&](int id, const std::string& command, const std::string& args) {
        return "{\"id\":" + std::to_string(id) + ",\"command\":\"" + command + "\",\"args\":" + args + "}\n";
    };
    const std::string write_args = "{\"text\":\"" + sent + "\",\"tag\":\"" + tag() + "\"}";
    // A lone surrogate, as JSON.stringify writes one, is stored as U+FFFD: a
    // task whose title holds one leaves the snapshot writable.
    const std::string lone_args = "{\"text\":\"x\\ud800y\",\"tag\":\"" + tag() + "\"}";
    write_file(temp_.path() / "requests", request(1, "list_cache_write", write_args) + request(2, "list_cache_read", "{}") +
                                              request(3, "list_cache_write", lone_args) + request(4, "list_cache_read", "{}"));
    const auto result = testing::run_shell("env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                                           temp_.path().string() + "' '" VANTREL_CONSOLE "' < '" + (temp_.path() / "requests").string() + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string reply = "\"ok\":\"" + answered + "\"}\n";
    EXPECT_EQ(result.output, "{\"id\":1,\"ok\":null}\n{\"id\":2," + reply + "{\"id\":3,\"ok\":null}\n{\"id\":4,\"ok\":\"x\xEF\xBF\xBDy\"}\n");
    EXPECT_EQ(file_text(snapshot()), record("\"x\xEF\xBF\xBDy\""));
}

TEST_F(SnapshotCommands, AFileTooLargeOnDiskIsLeftInPlace) {
    constexpr off_t kFileLimit = 6 * 67'108'864 + 1'024;
    {
        std::ofstream(snapshot(), std::ios::binary) << "{";
    }
    // truncate() makes the file longer without writing its content, so a file one byte over the
    // limit costs little time and, where holes are supported, little disk space.
    ASSERT_EQ(truncate(snapshot().c_str(), kFileLimit + 1), 0);
    EXPECT_EQ(read(), nullptr);
    ASSERT_TRUE(fs::exists(snapshot()));
    EXPECT_EQ(fs::file_size(snapshot()), static_cast<std::uintmax_t>(kFileLimit + 1));

    ASSERT_TRUE(run("list_cache_clear"));
    EXPECT_FALSE(fs::exists(snapshot()));
}

TEST_F(SnapshotCommands, ALinkOrAPipeInPlaceOfTheSnapshotIsRemovedWithoutBeingRead) {
    // A pipe nobody writes to would block the read; a link to /dev/zero would fill memory.
    ASSERT_EQ(mkfifo(snapshot().c_str(), 0600), 0);
    EXPECT_EQ(read(), nullptr);
    // symlink_status() looks at the entry itself. A plain exists() follows links and would call
    // one with a missing target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(snapshot())));

    fs::create_symlink("/dev/zero", snapshot());
    EXPECT_EQ(read(), nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(snapshot())));

    // A link to a valid snapshot is not followed either; its target stays.
    ASSERT_TRUE(write("kept"));
    fs::rename(snapshot(), folder() / "elsewhere.json");
    fs::create_symlink(folder() / "elsewhere.json", snapshot());
    EXPECT_EQ(read(), nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(snapshot())));
    EXPECT_TRUE(fs::exists(folder() / "elsewhere.json"));
}

TEST_F(SnapshotCommands, LeftoverPartialFilesAreRemovedAndNeverReused) {
    for (const char* command : {"list_cache_read", "list_cache_clear"}) {
        write_file(partial(), "half a snap");
        ASSERT_TRUE(run(command)) << command;
        EXPECT_FALSE(fs::exists(partial())) << command;
    }
    write_file(partial(), "half a snap");
    // The mode is set here whatever the umask. A write that reused this file would carry 0644 over
    // to the snapshot through the rename, which the check for 0600 below would catch.
    ASSERT_EQ(chmod(partial().c_str(), 0644), 0);
    ASSERT_TRUE(write("whole"));
    EXPECT_FALSE(fs::exists(partial()));
    struct stat info{};
    ASSERT_EQ(stat(snapshot().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(read(), "whole");
}

TEST_F(SnapshotCommands, ClearRemovesTheSnapshotAndReportsWhatStopsIt) {
    EXPECT_EQ(run("list_cache_clear")->dump(), "null");
    ASSERT_TRUE(write("gone soon"));
    EXPECT_EQ(run("list_cache_clear")->dump(), "null");
    EXPECT_FALSE(fs::exists(snapshot()));

    // A folder with content cannot be unlinked like a file, and the clear must report that rather
    // than delete the folder and what is in it.
    fs::create_directories(snapshot() / "inside");
    EXPECT_EQ(failure("list_cache_clear"), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(snapshot()));
}

// Sets the immutable flag while it lives: the file stays readable, but no
// rename may replace it. Not every file system or user may set it.
class ImmutableFile {
public:
    explicit ImmutableFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
            // FS_IOC_SETFLAGS replaces the whole set of flags, so the new one is added to those
            // just read, and flags_ keeps the old set for the destructor.
            int immutable = flags_ | FS_IMMUTABLE_FL;
            set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
        }
    }
    // The flag has to go before the fixture deletes its temporary folder, since an immutable file
    // cannot be removed. A local object in the test body ends early enough.
    ~ImmutableFile() {
        if (set_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0) ::close(fd_);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool set() const { return set_; }

private:
    int fd_;
    int flags_ = 0;
    bool set_ = false;
};

TEST_F(SnapshotCommands, AFailedRenameLeavesNoPartialFileAndTheOldSnapshotReadable) {
    // A file cannot be renamed over a folder, so the write gets as far as the partial file and
    // fails at the last step.
    fs::create_directories(snapshot());
    EXPECT_EQ(failure("list_cache_write", {{"text", "new"}, {"tag", tag()}}), "Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_TRUE(fs::is_directory(snapshot()));
    fs::remove(snapshot());

    ASSERT_TRUE(write("old"));
    const ImmutableFile held(snapshot());
    if (!held.set()) GTEST_SKIP() << "this file system or user cannot make a file immutable";
    EXPECT_EQ(failure("list_cache_write", {{"text", "new"}, {"tag", tag()}}), "Operation not permitted (os error 1)");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(read(), "old");
}

TEST_F(SnapshotCommands, AFailedWriteLeavesNoPartialFileAndTheOldSnapshotReadable) {
    ASSERT_TRUE(write("old"));
    // A file-size limit below the new snapshot's size makes the console's write fail half-way.
    const std::string request = Json{{"id", 1}, {"command", "list_cache_write"}, {"args", {{"text", std::string(8192, 'n')}, {"tag", tag()}}}}.dump();
    write_file(temp_.path() / "request", request + "\n");
    // The limit holds for a whole process, so the write happens in a console of its own, which
    // shares this test's configuration folder and therefore its tag. bash counts ulimit -f in
    // units of 1,024 bytes: 4 gives 4,096, less than the 8,192 letters of the entry. Going over
    // the limit sends SIGXFSZ, which would kill the console; the ignored signal stays ignored
    // across exec, so the write fails with error 27 instead.
    const auto result = testing::run_shell("env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY "
                                           "XDG_CONFIG_HOME='" + temp_.path().string() + "' bash -c \"trap '' XFSZ; ulimit -f 4; exec '" VANTREL_CONSOLE "'\" < '" +
                                           (temp_.path() / "request").string() + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "{\"id\":1,\"error\":\"File too large (os error 27)\"}\n");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(read(), "old");
}

TEST_F(SnapshotCommands, ConfigurationFolderFailuresAreReported) {
    write_file(temp_.path() / "not-a-folder", "");
    const testing::ScopedEnv config("XDG_CONFIG_HOME", (temp_.path() / "not-a-folder").string());
    EXPECT_EQ(run("list_cache_tag")->dump(), "null");
    for (const char* command : {"list_cache_read", "list_cache_clear"}) {
        // rfind() from position 0 tests for a prefix; the reason that follows it is not compared.
        EXPECT_EQ(failure(command).rfind("Failed to create app config dir: ", 0), 0u) << command << ": " << failure(command);
    }
}

TEST_F(SnapshotCommands, AReadRacingWritesSeesOneWholeSnapshotOrTheOther) {
    // The two texts differ in length and letter, 2,097,152 times a and 3,145,728 times b, so a
    // read that mixed or cut them would equal neither.
    const std::string first(2 << 20, 'a');
    const std::string second(3 << 20, 'b');
    ASSERT_TRUE(write(first));
    const std::string current = tag();
    std::atomic<bool> writing{true};
    std::atomic<int> failed_writes{0};
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i) {
            // Odd rounds write the first text. The last round is 59, so the first text is what
            // must remain at the end.
            if (!run("list_cache_write", {{"text", i % 2 ? first : second}, {"tag", current}})) ++failed_writes;
        }
        writing = false;
    });
    int reads = 0;
    int mixed = 0;
    // The second condition makes sure of one read even if the writer is done before the loop
    // starts.
    while (writing || reads == 0) {
        const ReplyJson entry = read();
        if (!(entry == first || entry == second)) ++mixed;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    // Reads remove leftover partial files, as tested above, but must not take the one a running
    // write is about to rename; that write would fail and be counted.
    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(read(), first);
}

// The commands through the dispatcher, as the window calls them: the thread
// that dispatches stands for the window's.
class DispatchedCommands : public SnapshotCommands {
protected:
    DispatchedCommands() {
        add_settings_commands(table_, settings_);
        add_account_commands(table_, account_);
    }

    struct Reply {
        std::string call;
        CommandResult result;
    };

    // Sends the call; tells whether it was answered before dispatch returned.
    bool answered_at_once(std::string_view name, const Json& record, std::string label = {}) {
        const std::size_t before = replies_.size();
        if (label.empty()) label = name;
        dispatcher_.dispatch(name, record, [this, label](CommandResult result) { replies_.push_back({label, std::move(result)}); });
        ++sent_;
        return replies_.size() != before;
    }
    void wait_for_all() {
        ASSERT_TRUE(loop_.run_until([&] { return replies_.size() >= sent_; }, std::chrono::seconds(30)));
        for (const Reply& reply : replies_) EXPECT_TRUE(reply.result) << reply.call << ": " << reply.result.error();
    }
    const CommandResult& reply_to(const std::string& label) const {
        for (const Reply& reply : replies_) {
            if (reply.call == label) return reply.result;
        }
        throw std::logic_error("no reply to " + label);
    }

    testing::NoDialogHost host_;
    QueueExecutor loop_;
    Dispatcher dispatcher_{table_, host_, loop_};
    std::vector<Reply> replies_;
    std::size_t sent_ = 0;
};

TEST_F(DispatchedCommands, NoneThatReadsTheKeyringOrTheDiskRunsOnTheWindowsThread) {
    const std::string current = tag();
    const struct {
        const char* name;
        Json record;
    } calls[] = {
        {"account_signed_in", Json::object()},
        {"list_cache_tag", Json::object()},
        {"list_cache_write", {{"text", "kept"}, {"tag", current}}},
        {"list_cache_read", Json::object()},
        {"list_cache_clear", Json::object()},
        {"get_setting", {{"key", "uiTheme"}}},
        {"set_setting", {{"key", "uiTheme"}, {"value", "dark"}}},
    };
    for (const auto& call : calls) {
        EXPECT_FALSE(answered_at_once(call.name, call.record)) << call.name;
        wait_for_all();
    }
    EXPECT_EQ(reply_to("account_signed_in")->dump(), "true");
    EXPECT_EQ(reply_to("list_cache_tag")->dump(), json_string(current));
    EXPECT_EQ(*reply_to("list_cache_read"), "kept");
    EXPECT_EQ(settings_.read().at("uiTheme"), "dark");
}

TEST_F(DispatchedCommands, CallsSentWithoutWaitingAreDoneInTheOrderTheyCame) {
    const std::string current = tag();
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        (void)answered_at_once("set_setting", {{"key", "ui.list.view"}, {"value", "view " + n}});
        if (i % 3 == 0) (void)answered_at_once("list_cache_clear", Json::object());
        (void)answered_at_once("list_cache_write", {{"text", "copy " + n}, {"tag", current}});
    }
    (void)answered_at_once("get_setting", {{"key", "ui.list.view"}});
    (void)answered_at_once("list_cache_read", Json::object());
    wait_for_all();
    EXPECT_EQ(*reply_to("get_setting"), "view 39");
    EXPECT_EQ(*reply_to("list_cache_read"), "copy 39");
    EXPECT_EQ(settings_.read().at("ui.list.view"), "view 39");
}

}  // namespace
}  // namespace vantrel
