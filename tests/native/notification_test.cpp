/*
 * Checks the limits on a notification's title, body and task id, then the delivery of a notice
 * through a gate that admits one at a time. The delivery tests use a service that blocks inside
 * show() until the test supplies an outcome, so the test decides whether a delivery is answered,
 * times out or ends by an exception. Their usual order is to start a delivery on another thread,
 * wait until the service has recorded the call, answer it and only then read the future. A
 * delivery that timed out for its caller still holds the gate until show() ends.
 */
#include "notification_delivery.h"
#include "notification_text.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(NotificationText, CountsCodePointsAndRefusesControlCharacters) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, outside the basic plane
    const std::string nel = "\xC2\x85";             // U+0085, a C1 control
    const std::string nbsp = "\xC2\xA0";            // U+00A0
    const std::string ideographic_space = "\xE3\x80\x80";
    struct Case {
        const char* what;
        std::string title;
        std::string body;
        bool acceptable;
    };
    // The emoji cases tell code points from other counts: 199 letters and an emoji are 200 code
    // points, but 203 bytes and 201 UTF-16 units, so a limit of 200 in either of those would
    // refuse the title.
    const std::vector<Case> cases{
        {"plain texts", "Tea is ready", "Steeped for four minutes", true},
        {"empty body", "Tea", "", true},
        {"empty title", "", "body", false},
        {"title of spaces", "   ", "body", false},
        {"title of other white space", nbsp + ideographic_space, "body", false},
        {"leading and trailing space kept", " Tea ", "body", true},
        {"title of 200", std::string(200, 'x'), "", true},
        {"title of 201", std::string(201, 'x'), "", false},
        {"title of 199 and an emoji", std::string(199, 'x') + emoji, "", true},
        {"title of 200 and an emoji", std::string(200, 'x') + emoji, "", false},
        {"title of 200 two-byte letters", [] {
             std::string t;
             // Two bytes a turn: 400 bytes in the end, but 200 code points.
             for (int i = 0; i < 200; ++i) t += "\xC3\xA9";
             return t;
         }(), "", true},
        {"body of 2000", "Tea", std::string(2000, 'y'), true},
        {"body of 2001", "Tea", std::string(2001, 'y'), false},
        {"body of 1999 and an emoji", "Tea", std::string(1999, 'y') + emoji, true},
        {"body of 2000 and an emoji", "Tea", std::string(2000, 'y') + emoji, false},
        {"tab and line feed in the body", "Tea", "one\ttwo\nthree", true},
        {"carriage return in the body", "Tea", "one\r\ntwo", false},
        {"tab in the title", "Tea\ttime", "", false},
        {"line feed in the title", "Tea\ntime", "", false},
        {"NUL in the body", "Tea", std::string("a\0b", 3), false},
        {"DEL in the body", "Tea", "a\x7F" "b", false},
        {"C1 control in the title", "Tea" + nel, "", false},
        {"C1 control in the body", "Tea", "a" + nel, false},
        {"last C1 control", "Tea\xC2\x9F", "", false},
        {"no-break space in the body", "Tea", "4" + nbsp + "min", true},
        {"invalid UTF-8", "Tea\xFF", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notification_text_acceptable(c.title, c.body), c.acceptable) << c.what;
    }
}

TEST(NotificationText, ATaskIdIsAShortRunOfPrintableAscii) {
    struct Case {
        const char* what;
        std::string todo_id;
        bool acceptable;
    };
    // Some literals are split so that an escape ends where it should: "\02" would be one octal
    // escape, and the c of "che" is a hex digit that "\xA2" would swallow. The explicit length 3
    // keeps the NUL, at which a plain C string would end.
    const std::vector<Case> cases{
        {"a number", "42", true},
        {"a UUID", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
        {"quotes and markup", "\"</script>'&\\", true},
        {"128 characters", std::string(128, 'a'), true},
        {"129 characters", std::string(129, 'a'), false},
        {"empty", "", false},
        {"a space", "4 2", false},
        {"a line feed", "42\n", false},
        {"NUL", std::string("4\0" "2", 3), false},
        {"DEL", "42\x7F", false},
        {"a letter outside ASCII", "t\xC3\xA2" "che", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notification_task_acceptable(c.todo_id), c.acceptable) << c.what;
    }
}

std::string this_thread_name() {
    // Linux keeps at most 15 characters of a thread name and a NUL, so the name always fits.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A desktop that answers only when the test says so.
class HeldService final : public NotificationService {
public:
    struct Call {
        std::string title;
        std::string body;
        std::string thread_name;
    };

    // Records the call before it blocks, so that wait_for_call() sees a delivery still unanswered.
    // Waiting releases the mutex, which lets the test's thread put the answer meanwhile.
    Status show(const Notice& notice) override {
        std::unique_lock lock(mutex_);
        calls_.push_back({notice.title, notice.body, this_thread_name()});
        changed_.notify_all();
        if (answer_at_once_) return corvane::ok();
        changed_.wait(lock, [this] { return answer_.has_value(); });
        auto answer = std::move(*answer_);
        // Moving out of an optional leaves it set, so without this reset the next call would take
        // the moved-from answer instead of waiting for its own.
        answer_.reset();
        if (!answer) throw std::runtime_error("the desktop went away");
        return std::move(*answer);
    }

    void answer(Status outcome) { put(std::optional<Status>(std::move(outcome))); }
    void end_without_answer() { put(std::optional<Status>()); }

    // Answers the held call with success, and every later one at once.
    void answer_everything() {
        std::lock_guard lock(mutex_);
        // A call already waiting is past the check of answer_at_once_ and watches answer_ alone,
        // so the flag by itself would leave it blocked.
        answer_ = std::optional<Status>(corvane::ok());
        answer_at_once_ = true;
        changed_.notify_all();
    }

    // Waits without a time limit for the call with this index, counted from 0 over the service's
    // whole life. Returns a copy, since a later call may reallocate calls_ once the lock is
    // released.
    Call wait_for_call(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_.size() > index; });
        return calls_[index];
    }

private:
    void put(std::optional<Status> answer) {
        std::lock_guard lock(mutex_);
        // The argument has the element type of the outer optional, so even an empty one sets
        // answer_ and wakes show(), which then throws. An outcome not yet taken is replaced.
        answer_ = std::move(answer);
        changed_.notify_all();
    }

    std::mutex mutex_;
    // Serves both directions: show() waits on it for an answer, wait_for_call() for a new call.
    // Hence notify_all, as notify_one could wake the waiter whose condition has not changed.
    std::condition_variable changed_;
    std::vector<Call> calls_;
    // Set: the next answer (none: end the delivery by throwing).
    std::optional<std::optional<Status>> answer_;
    bool answer_at_once_ = false;
};

std::future<Status> deliver_async(NotificationGate& gate, const std::shared_ptr<HeldService>& service,
                                  std::string title, std::chrono::milliseconds wait = 8s) {
    // A deferred task would not start before get(), and wait_for_call() would then block forever.
    // The gate is captured by reference and must outlive the task; the service and title are
    // copied.
    return std::async(std::launch::async, [&gate, service, title, wait] {
        return deliver_notification(gate, service, {title, "body", {}}, wait);
    });
}

// Asks until the gate admits a delivery: the delivery thread frees it just after its answer.
Status deliver_when_free(NotificationGate& gate, const std::shared_ptr<HeldService>& service) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (true) {
        Status outcome = deliver_notification(gate, service, {"again", "body", {}}, 8s);
        // Only a busy gate is tried again; success or another error goes straight back. After 10
        // seconds the busy error itself is returned, so the caller's check fails instead of
        // looping. The service must already answer at once, or an admitted delivery would wait out
        // its 8 seconds.
        if (outcome.ok() || outcome.error() != kNotificationBusy || std::chrono::steady_clock::now() > give_up) {
            return outcome;
        }
        std::this_thread::sleep_for(20ms);
    }
}

TEST(NotificationDelivery, HandsTheTextsToTheServiceOnANamedThreadAndPassesItsAnswerOn) {
    NotificationGate gate;
    auto service = std::make_shared<HeldService>();

    auto shown = deliver_async(gate, service, "Tea is ready");
    const HeldService::Call call = service->wait_for_call(0);
    EXPECT_EQ(call.title, "Tea is ready");
    EXPECT_EQ(call.body, "body");
    // A longer name could never match whole, given the 15 characters Linux keeps; substr leaves a
    // shorter one as it is.
    EXPECT_EQ(call.thread_name, std::string(kNotificationThreadName).substr(0, 15));
    service->answer(corvane::ok());
    EXPECT_TRUE(shown.get().ok());

    auto refused = deliver_async(gate, service, "second");
    service->wait_for_call(1);
    service->answer(fail("Could not send the notification: no server"));
    const Status outcome = refused.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Could not send the notification: no server");
    EXPECT_TRUE(gate.try_take()) << "the gate stayed taken after the answer";
}

TEST(NotificationDelivery, ASecondRequestIsRefusedWhileTheFirstWaitsAndAdmittedAfterItsAnswer) {
    NotificationGate gate;
    auto service = std::make_shared<HeldService>();

    auto first = deliver_async(gate, service, "first");
    // Makes sure the first request holds the gate; otherwise the second could be admitted in its
    // place.
    service->wait_for_call(0);
    const Status second = deliver_notification(gate, service, {"second", "body", {}}, 8s);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), kNotificationBusy);

    // A single answer would not do: deliver_when_free() makes a further call, which nobody would
    // be left to answer.
    service->answer_everything();
    EXPECT_TRUE(first.get().ok()) << "the refused request disturbed the first";
    EXPECT_TRUE(deliver_when_free(gate, service).ok());
}

TEST(NotificationDelivery, ATimeOutKeepsLaterRequestsOutUntilTheLateAnswer) {
    NotificationGate gate;
    auto service = std::make_shared<HeldService>();

    // Nobody answers, so the 200 ms run out while the delivery thread stays blocked in show().
    const Status timed_out = deliver_notification(gate, service, {"late", "body", {}}, 200ms);
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error(), "The operating system did not acknowledge the notification: timed out waiting on channel");

    const Status meanwhile = deliver_notification(gate, service, {"meanwhile", "body", {}}, 8s);
    ASSERT_FALSE(meanwhile.ok());
    EXPECT_EQ(meanwhile.error(), kNotificationBusy);

    service->answer_everything();
    EXPECT_TRUE(deliver_when_free(gate, service).ok());
}

TEST(NotificationDelivery, ADeliveryThatEndsWithoutAnAnswerIsReportedAndFreesTheGate) {
    NotificationGate gate;
    auto service = std::make_shared<HeldService>();

    auto ended = deliver_async(gate, service, "lost");
    service->wait_for_call(0);
    // The exception is thrown on the delivery thread and must reach the caller as a failed Status;
    // get() would rethrow one that escaped.
    service->end_without_answer();
    const Status outcome = ended.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(),
              "The operating system did not acknowledge the notification: channel is empty and sending half is closed");
    EXPECT_TRUE(gate.try_take());
}

}  // namespace
}  // namespace vantrel
