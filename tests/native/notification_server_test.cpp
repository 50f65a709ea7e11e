// The desktop's notification service against a notification server of the
// tests' own on a private session bus (run through with_keyring.sh).
#include "libnotify_service.h"
#include "temp_folder.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

// The tests' notification server, answering at once (or, with `close_early`,
// closing each notification before it answers), advertising `caps` and
// recording every notification into `record`; `act` plays a person at the
// desktop choosing an action or closing a notification. Stopped when this goes.
class RecordingServer {
public:
    RecordingServer(const std::string& caps, const std::filesystem::path& record, bool close_early = false) {
        std::vector<std::string> args{"python3", VANTREL_SOURCE_DIR "/tests/native/held_notification_server.py", "--answer",
                                      "--control", "--caps", caps, "--record", record.string()};
        if (close_early) args.emplace_back("--close-early");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int ready[2];
        int control[2];
        if (::pipe(ready) != 0 || ::pipe(control) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::dup2(control[0], STDIN_FILENO);
            ::close(control[1]);
            ::execv("/usr/bin/python3", argv.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        ::close(control[0]);
        control_ = control[1];
        char line[16] = {};
        const ssize_t got = ::read(ready[0], line, sizeof line - 1);
        ::close(ready[0]);
        if (got <= 0) throw std::runtime_error("the notification server did not start");
    }
    ~RecordingServer() {
        ::close(control_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    void act(const std::string& line) {
        const std::string sent = line + "\n";
        if (::write(control_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
            throw std::runtime_error("the notification server took no control line");
        }
    }

private:
    pid_t pid_ = -1;
    int control_ = -1;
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
    auto shown = libnotify_service()->show({kTitle, kBody, {}});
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

// Runs GLib's default main context until `done` or long after it should have been.
bool main_context_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Keeps every action chosen, as the window would take them.
class ChosenActions final : public NotificationActions {
public:
    void chosen(ChosenAction action) override {
        std::lock_guard lock(mutex_);
        chosen_.push_back(std::move(action));
    }

    // Runs GLib's default main context, where libnotify hands out the
    // server's signals, until `count` actions have come or long after they should have.
    std::vector<ChosenAction> after(std::size_t count) {
        main_context_until([&] {
            std::lock_guard lock(mutex_);
            return chosen_.size() >= count;
        });
        std::lock_guard lock(mutex_);
        return chosen_;
    }

private:
    std::mutex mutex_;
    std::vector<ChosenAction> chosen_;
};

// Every notification that offers actions holds a share of them until it is
// finalized: what is shared beyond the test's and the service's own.
long notifications_alive(const std::shared_ptr<ChosenActions>& actions) { return actions.use_count() - 2; }

const nlohmann::json kTaskActions = {"complete", "Complete", "open", "Open"};

TEST(NotificationServer, ANoticeAboutATaskOffersItsActionsAndOnlyItsOwnChoicesComeBack) {
    testing::TempFolder folder;
    const auto record = folder.path() / "record.jsonl";
    RecordingServer server("body,actions", record);
    auto actions = std::make_shared<ChosenActions>();
    auto service = libnotify_service(actions);

    ASSERT_TRUE(service->show({"Task reminder", "Water the plants", "42"}));
    const auto reminder = last_recorded(record);
    EXPECT_EQ(reminder.at("actions"), kTaskActions);
    const std::string shown = std::to_string(reminder.at("id").get<int>());
    ASSERT_TRUE(service->show({"Task completed", "Water the plants", std::nullopt}));
    const auto completion = last_recorded(record);
    EXPECT_EQ(completion.at("actions"), nlohmann::json::array()) << "a notice about no task offers nothing";

    // Long after show() has returned: the notification is still there to take the choice.
    server.act("invoke " + shown + " complete token-1");
    auto chosen = actions->after(1);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].action, NoticeAction::complete);
    EXPECT_EQ(chosen[0].todo_id, "42");
    EXPECT_EQ(chosen[0].activation_token, "token-1");

    // Choices for a notification never shown, an action never offered, and a
    // notice that offered none come to nothing; the next real one does come.
    server.act("invoke 999 open");
    server.act("invoke " + shown + " snooze");
    server.act("invoke " + std::to_string(completion.at("id").get<int>()) + " open");
    server.act("invoke " + shown + " open");
    chosen = actions->after(2);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].action, NoticeAction::open);
    EXPECT_EQ(chosen[1].todo_id, "42");

    // Once closed, the notification takes no choice any more.
    server.act("close " + shown);
    server.act("invoke " + shown + " complete");
    ASSERT_TRUE(service->show({"Task due", "Post the letter", "7"}));
    server.act("invoke " + std::to_string(last_recorded(record).at("id").get<int>()) + " open");
    chosen = actions->after(3);
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[2].todo_id, "7") << "the closed notification still took a choice";
    EXPECT_EQ(notifications_alive(actions), 1) << "the closed notification is still kept";
}

// The delivery thread shows while GLib's default main context runs, as in the app.
TEST(NotificationServer, ANotificationTheServerNeverClosesOrClosedBeforeItsIdWasKnownGoesAfterTheTimeLimit) {
    for (const bool close_early : {true, false}) {
        testing::TempFolder folder;
        const auto record = folder.path() / "record.jsonl";
        RecordingServer server("body,actions", record, close_early);
        auto actions = std::make_shared<ChosenActions>();
        auto service = libnotify_service(actions, {8, std::chrono::seconds(1)});
        std::atomic<bool> delivered{false};
        std::thread delivery([&] {
            EXPECT_TRUE(service->show({"Task reminder", "Water the plants", "42"}));
            delivered = true;
        });
        main_context_until([&] { return delivered.load(); });
        delivery.join();
        EXPECT_TRUE(main_context_until([&] { return notifications_alive(actions) == 0; }))
            << (close_early ? "closed before its id was known" : "never closed") << ": " << notifications_alive(actions)
            << " still kept";
    }
}

TEST(NotificationServer, OnlyTheNewestNotificationsAreKeptForTheirChoices) {
    testing::TempFolder folder;
    const auto record = folder.path() / "record.jsonl";
    RecordingServer server("body,actions", record);
    auto actions = std::make_shared<ChosenActions>();
    auto service = libnotify_service(actions, {2, std::chrono::hours(1)});
    std::vector<int> ids;
    for (const char* todo : {"1", "2", "3"}) {
        ASSERT_TRUE(service->show({"Task reminder", "Water the plants", todo}));
        ids.push_back(last_recorded(record).at("id").get<int>());
    }
    server.act("invoke " + std::to_string(ids[0]) + " open");
    server.act("invoke " + std::to_string(ids[2]) + " complete");
    server.act("invoke " + std::to_string(ids[1]) + " open");
    const auto chosen = actions->after(2);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].todo_id, "3") << "the oldest notification still took a choice";
    EXPECT_EQ(chosen[1].todo_id, "2");
    EXPECT_EQ(notifications_alive(actions), 2);
}

TEST(NotificationServer, AServerWithoutActionsGetsANoticeAboutATaskWithoutThem) {
    testing::TempFolder folder;
    const auto record = folder.path() / "record.jsonl";
    RecordingServer server("body,body-markup", record);
    ASSERT_TRUE(libnotify_service(std::make_shared<ChosenActions>())->show({"Task reminder", "Water the plants", "42"}));
    EXPECT_EQ(last_recorded(record).at("actions"), nlohmann::json::array());
}

TEST(NotificationServer, WithNoOneToActTheServerGetsNoActions) {
    testing::TempFolder folder;
    const auto record = folder.path() / "record.jsonl";
    RecordingServer server("body,actions", record);
    ASSERT_TRUE(libnotify_service()->show({"Task reminder", "Water the plants", "42"}));
    EXPECT_EQ(last_recorded(record).at("actions"), nlohmann::json::array());
}

}  // namespace
}  // namespace vantrel
