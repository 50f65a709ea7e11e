// The desktop's notification service against a notification server of the
// tests' own on a private session bus (run through with_keyring.sh).
#include "libnotify_service.h"
#include "temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

// The tests' notification server, answering at once, advertising `caps` and
// recording every notification into `record`; stopped when this goes.
class RecordingServer {
public:
    RecordingServer(const std::string& caps, const std::filesystem::path& record) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::execl("/usr/bin/python3", "python3", VANTREL_SOURCE_DIR "/tests/native/held_notification_server.py", "--answer",
                    "--caps", caps.c_str(), "--record", record.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char line[16] = {};
        const ssize_t got = ::read(ready[0], line, sizeof line - 1);
        ::close(ready[0]);
        if (got <= 0) throw std::runtime_error("the notification server did not start");
    }
    ~RecordingServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

private:
    pid_t pid_ = -1;
};

nlohmann::json last_recorded(const std::filesystem::path& record) {
    std::ifstream in(record);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return nlohmann::json::parse(last);
}

const std::string kTitle = "Shared by Sam: <b>Q&A</b>";
const std::string kBody = "Due 14:00 · <a href=\"https://example.com\">notes</a> & more";

// What the server was sent for kTitle and kBody when it advertises `caps`.
// libnotify keeps to the first server it met, so each case runs in a process of its own.
nlohmann::json sent_to(const std::string& caps) {
    testing::TempFolder folder;
    const auto record = folder.path() / "record.jsonl";
    RecordingServer server(caps, record);
    auto shown = libnotify_service()->show(kTitle, kBody);
    EXPECT_TRUE(shown) << shown.error();
    return last_recorded(record);
}

TEST(NotificationServer, AServerThatReadsMarkupGetsTheBodyEscaped) {
    const auto sent = sent_to("body,body-markup,actions");
    EXPECT_EQ(sent.at("body"), "Due 14:00 · &lt;a href=&quot;https://example.com&quot;&gt;notes&lt;/a&gt; &amp; more");
    EXPECT_EQ(sent.at("summary"), kTitle) << "a title is never markup";
}

TEST(NotificationServer, AServerThatShowsPlainTextGetsTheBodyAsItIs) {
    const auto sent = sent_to("body,actions");
    EXPECT_EQ(sent.at("body"), kBody);
    EXPECT_EQ(sent.at("summary"), kTitle);
}

}  // namespace
}  // namespace vantrel
