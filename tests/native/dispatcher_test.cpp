/*
 * Runs commands from small tables through a dispatcher and compares each reply or refusal with its
 * exact wording. In the fixture, a body echoes its decoded arguments back, so one call checks both
 * the decoding and the way the answer travels. The dispatcher hands the result to a callback, and
 * the test drains the loop's queue on its own thread until the awaited reply is in. Two of the
 * tests outside the fixture hold bodies back on a future, to show which calls can overlap and when
 * a call is turned away.
 */
#include "command_table.h"
#include "dispatcher.h"
#include "host.h"
#include "queue_executor.h"

#include <corvane/outside_json.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <future>
#include <thread>

namespace vantrel {
namespace {

// Both file choices come back as an empty optional, so no dialog can open during a test. The
// bodies in these tables ignore the host they are given.
class TestHost final : public Host {
public:
    std::string shell_version() const override { return "9.9.9"; }
    FileChoice choose_file_to_open(std::string_view) override { return std::optional<std::filesystem::path>(); }
    FileChoice choose_file_to_save(std::string_view, std::string_view, const std::vector<FileFilter>&) override {
        return std::optional<std::filesystem::path>();
    }
};

// Runs posted work on the test's own thread until the condition holds.
class TestLoop {
public:
    Executor& executor() { return queue_; }
    void drain_until(const std::function<bool()>& done) {
        // The ten seconds turn a lost reply into a failure instead of a hang. ASSERT_TRUE needs a
        // function that returns void, which is why callers pick up their results through captured
        // variables.
        ASSERT_TRUE(queue_.run_until(done, std::chrono::seconds(10))) << "no reply arrived";
    }

private:
    QueueExecutor queue_;
};

// Echoes what the body received, so decoding is visible in the reply.
CommandResult echo(const Args& args, const std::vector<ArgSpec>& specs) {
    // Starts as an object so that a command without arguments replies `{}` and not null.
    ReplyJson seen = ReplyJson::object();
    for (const ArgSpec& spec : specs) {
        switch (spec.kind) {
        case ArgKind::text: seen[std::string(spec.key)] = args.text(spec.key); break;
        case ArgKind::optional_text: {
            auto value = args.optional_text(spec.key);
            seen[std::string(spec.key)] = value ? ReplyJson(*value) : ReplyJson("<none>");
            break;
        }
        // The argument and the reply are different JSON types, so the value crosses over as text.
        // A null is a value here and stays null, unlike in the optional kinds.
        case ArgKind::json_value: seen[std::string(spec.key)] = ReplyJson::parse(args.value(spec.key).dump()); break;
        case ArgKind::optional_json_value: {
            auto value = args.optional_value(spec.key);
            seen[std::string(spec.key)] = value ? ReplyJson::parse(value->dump()) : ReplyJson("<none>");
            break;
        }
        case ArgKind::number: seen[std::string(spec.key)] = args.number(spec.key); break;
        }
    }
    return seen;
}

Command echo_command(std::string_view name, std::vector<ArgSpec> specs, Runs runs) {
    // The same list serves twice: the table's copy says what to decode, and the body's own copy
    // says what to read back. The lambda must hold it by value, since the parameter is gone by the
    // time the body runs.
    return Command{name, specs, runs, [specs](const Args& args, Host&) { return echo(args, specs); }};
}

// One row of the decoding table. `args` and `reply` are JSON texts, and in each row exactly one of
// `reply` and `error` is null.
struct DecodeCase {
    const char* call;
    const char* args;
    const char* reply;  // JSON of the expected reply, or null when an error is expected
    const char* error;
};

// The reply when `reply` names one (JSON), else the refusal `error`.
void expect_outcome(const CommandResult& result, const char* reply, const std::string& error) {
    if (reply) {
        // Stops here on a refusal, before the value is read, and prints the refusal's text as the
        // reason.
        ASSERT_TRUE(result.ok()) << result.error();
        // Compares parsed values, so the spacing of the expected text does not matter. Refusals,
        // by contrast, must match to the letter.
        EXPECT_EQ(result.value(), ReplyJson::parse(reply));
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), error);
    }
}

class Dispatching : public ::testing::Test {
protected:
    // Between them the five commands use each argument kind that `echo` handles, and they are
    // spread over three ways of running, so the same helper meets replies that come at once and
    // replies that come through the queue.
    Dispatching()
        : table_{
              echo_command("req", {{"method", ArgKind::text}, {"path", ArgKind::text}, {"body", ArgKind::optional_json_value},
                                   {"ifNoneMatch", ArgKind::optional_text}}, Runs::quick),
              echo_command("write", {{"text", ArgKind::text}, {"tag", ArgKind::optional_text}}, Runs::ui),
              echo_command("upload", {{"todoId", ArgKind::json_value}}, Runs::waiting),
              echo_command("bounds", {{"x", ArgKind::number}, {"y", ArgKind::number}}, Runs::ui),
              echo_command("nothing", {}, Runs::ui),
          },
          dispatcher_(table_, host_, loop_.executor()) {}

    CommandResult call(const std::string& name, const Json& args) {
        std::optional<CommandResult> result;
        // The callback writes to a local by reference, so this function has to wait for the reply
        // before it returns. A command that answers within `dispatch` has already set it, and the
        // drain then finds its condition met.
        dispatcher_.dispatch(name, args, [&](CommandResult r) { result = std::move(r); });
        loop_.drain_until([&] { return result.has_value(); });
        return std::move(*result);
    }

    CommandTable table_;
    TestHost host_;
    TestLoop loop_;
    // Declared last because it is built from the three members above: members are constructed in
    // this order and destroyed in reverse, so the dispatcher goes first.
    Dispatcher dispatcher_;
};

TEST_F(Dispatching, DecodesArgumentsByKind) {
    const DecodeCase cases[] = {
        {"req", R"({"method":"GET","path":"todos/"})",
         R"({"method":"GET","path":"todos/","body":"<none>","ifNoneMatch":"<none>"})", nullptr},
        {"req", R"({"method":"GET","path":"todos/","body":null,"ifNoneMatch":null})",
         R"({"method":"GET","path":"todos/","body":"<none>","ifNoneMatch":"<none>"})", nullptr},
        {"req", R"({"method":"POST","path":"todos/","body":{"a":[1]},"ifNoneMatch":"\"x\""})",
         R"({"method":"POST","path":"todos/","body":{"a":[1]},"ifNoneMatch":"\"x\""})", nullptr},
        {"req", R"({"method":"GET"})", nullptr,
         "invalid args `path` for command `req`: command req missing required key path"},
        {"req", R"({"path":"todos/"})", nullptr,
         "invalid args `method` for command `req`: command req missing required key method"},
        {"req", R"({"method":null,"path":"todos/"})", nullptr,
         "invalid args `method` for command `req`: invalid type: null, expected a string"},
        {"req", R"({"method":"GET","path":"todos/","ifNoneMatch":5})", nullptr,
         "invalid args `ifNoneMatch` for command `req`: invalid type: integer `5`, expected a string"},
        {"write", R"({"text":"snapshot"})", R"({"text":"snapshot","tag":"<none>"})", nullptr},
        {"upload", R"({"todoId":null})", R"({"todoId":null})", nullptr},
        {"upload", R"({})", nullptr,
         "invalid args `todoId` for command `upload`: command upload missing required key todoId"},
        {"bounds", R"({"x":1.5,"y":-2})", R"({"x":1.5,"y":-2.0})", nullptr},
        {"bounds", R"({"x":"1","y":2})", nullptr,
         "invalid args `x` for command `bounds`: invalid type: string \"1\", expected a number"},
        {"bounds", R"({"x":true,"y":2})", nullptr,
         "invalid args `x` for command `bounds`: invalid type: boolean `true`, expected a number"},
        {"bounds", R"({"x":1,"y":[2]})", nullptr, "invalid args `y` for command `bounds`: invalid type: sequence, expected a number"},
        {"nothing", R"({"body":"ignored","extra":[1,2]})", "{}", nullptr},
        {"nothing", "null", "{}", nullptr},
        {"write", "[1]", nullptr, "invalid args `text` for command `write`: command write missing required key text"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.args);
        // A std::string cannot be made from a null pointer, so a row that expects a reply passes
        // an empty error, which is then not looked at.
        expect_outcome(call(c.call, Json::parse(c.args)), c.reply, c.error ? c.error : "");
    }
}

TEST_F(Dispatching, AValueTooDeepToReadIsRefusedByItsKeyWhenTheCommandReadsIt) {
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    const std::string value_too_deep = "the value nests deeper than the 512 levels a call may have";
    // The depth counts only where it is read. `write` ignores its deep `extra`, and `req` with two
    // deep values is refused for `method`, the first in its argument list, although `body` comes
    // first in the text. `nothing` reads no key but still refuses when the whole record is too
    // deep.
    const struct {
        const char* call;
        std::string args;
        const char* reply;
        std::string error;
    } cases[] = {
        {"req", R"({"method":"GET","path":"todos/","body":)" + deep + "}", nullptr,
         "invalid args `body` for command `req`: " + value_too_deep},
        {"req", R"({"body":)" + deep + R"(,"method":)" + deep + "}", nullptr, "invalid args `method` for command `req`: " + value_too_deep},
        {"upload", R"({"todoId":)" + deep + "}", nullptr, "invalid args `todoId` for command `upload`: " + value_too_deep},
        {"write", R"({"text":"snapshot","extra":)" + deep + "}", R"({"text":"snapshot","tag":"<none>"})", ""},
        {"nothing", deep, nullptr, "invalid args for command `nothing`: the record nests deeper than the 512 levels a call may have"},
    };
    for (const auto& c : cases) {
        // Cut to 60 bytes, or a failure would print 20,000 brackets.
        SCOPED_TRACE(std::string(c.call) + " " + c.args.substr(0, 60));
        Json read = corvane::parse_outside_call(R"({"args":)" + c.args + "}", "args");
        // One value that is too deep must not spoil the call around it: the outer record still
        // reads, and the refusal comes later from the dispatcher.
        ASSERT_TRUE(read.is_object());
        expect_outcome(call(c.call, read["args"]), c.reply, c.error);
    }
}

TEST_F(Dispatching, ARefusalShowsTheStartOfALongTextCutBetweenCharacters) {
    const auto repeated = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // The quote and the text are cut at 100 bytes, or before the character that byte is inside.
    const struct {
        std::string text;
        // Bytes of the text that stay after the opening quote. 99 letters and the quote make 100;
        // 49 two-byte characters end at 99 and a 50th would end at 101; 24 four-byte ones end at
        // 97 and a 25th would also end at 101.
        std::size_t shown;
    } cases[] = {
        {std::string(150, 'a'), 99},
        {repeated("\xc3\xa9", 60), 98},          // é
        {repeated("\xf0\x9f\x98\x80", 30), 96},  // U+1F600
    };
    for (const auto& c : cases) {
        const CommandResult result = call("bounds", Json{{"x", c.text}, {"y", 1}});
        ASSERT_FALSE(result.ok());
        // A cut text ends in the ellipsis, with no closing quote after it.
        EXPECT_EQ(result.error(),
                  "invalid args `x` for command `bounds`: invalid type: string \"" + c.text.substr(0, c.shown) + "…, expected a number");
    }
}

TEST_F(Dispatching, NamesMatchExactly) {
    // Each differs from `req` by case, by a space or altogether. The empty name leaves two spaces
    // in a row in the message.
    for (const char* name : {"Req", "req ", " req", "REQ", "nope", ""}) {
        const CommandResult result = call(name, Json::object());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), std::string("Command ") + name + " not found");
    }
}

TEST_F(Dispatching, UiCommandsAnswerBeforeDispatchReturns) {
    bool answered = false;
    dispatcher_.dispatch("nothing", Json::object(), [&](CommandResult) { answered = true; });
    // Checked without draining the loop, since `call` would hide an answer that came late.
    EXPECT_TRUE(answered);
}

TEST(DispatchingTasks, OverlappingCallsFinishInAnyOrderOnTheMainThread) {
    std::promise<void> release_slow;
    // Shared, because the body's lambda is copied into the table and a plain std::future can only
    // be moved.
    std::shared_future<void> slow_may_finish = release_slow.get_future().share();
    const CommandTable table{
        {"slow", {}, Runs::quick, [slow_may_finish](const Args&, Host&) -> CommandResult {
             slow_may_finish.wait();
             return ReplyJson("slow");
         }},
        {"quick", {}, Runs::quick, [](const Args&, Host&) -> CommandResult { return ReplyJson("quick"); }},
    };
    TestHost host;
    TestLoop loop;
    Dispatcher dispatcher(table, host, loop.executor());
    const auto main_thread = std::this_thread::get_id();
    std::vector<std::string> order;
    const auto record = [&](CommandResult result) {
        // Replies arriving on this one thread are also what lets `order` do without a lock.
        EXPECT_EQ(std::this_thread::get_id(), main_thread);
        order.push_back(result.value().get<std::string>());
    };
    dispatcher.dispatch("slow", Json::object(), record);
    dispatcher.dispatch("quick", Json::object(), record);
    // `slow` is still blocked, so the one reply can only be from `quick`. Releasing `slow` before
    // this point would leave the order to chance.
    loop.drain_until([&] { return order.size() == 1; });
    release_slow.set_value();
    loop.drain_until([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
}

TEST(DispatchingTasks, StuckListRequestsHoldUpNeitherTheSignInNorADialogNorANotification) {
    std::promise<void> release;
    std::shared_future<void> service_answers = release.get_future().share();
    // Raised from many threads at once, hence atomic.
    std::atomic<int> stuck{0};
    const auto answer = [](const char* text) {
        return [text](const Args&, Host&) -> CommandResult { return ReplyJson(text); };
    };
    const CommandTable table{
        {"list_request", {}, Runs::list_service, [service_answers, &stuck](const Args&, Host&) -> CommandResult {
             ++stuck;
             service_answers.wait();
             return ReplyJson("listed");
         }},
        {"await_sign_in", {}, Runs::waiting, answer("signed in")},
        {"account_exchange", {}, Runs::account_site, answer("exchanged")},
        {"save_text_file", {}, Runs::waiting, answer("saved")},
        {"list_notify", {}, Runs::waiting, answer("notified")},
    };
    TestHost host;
    TestLoop loop;
    Dispatcher dispatcher(table, host, loop.executor());
    std::vector<std::string> answers;
    // Keeps a refusal's text as well, so an unexpected one shows up in the compared list.
    const auto record = [&](CommandResult result) { answers.push_back(result ? result->get<std::string>() : result.error()); };

    for (int i = 0; i < 64; ++i) dispatcher.dispatch("list_request", Json::object(), record);
    // Polls the counter, as a blocked body sends no reply to drain. A thousand naps of 10 ms allow
    // about ten seconds for all 64 bodies to start.
    for (int i = 0; i < 1000 && stuck < 64; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stuck, 64);
    for (const char* name : {"await_sign_in", "account_exchange", "save_text_file", "list_notify"}) {
        dispatcher.dispatch(name, Json::object(), record);
    }
    loop.drain_until([&] { return answers.size() == 4; });
    // The four may finish in any order, so they are sorted before the comparison.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"exchanged", "notified", "saved", "signed in"}));

    // More requests wait their turn, up to a limit; past it the page is told at once.
    std::size_t refused = 0;
    // All 64 bodies are still blocked, so of these 1100 calls 1024 wait and 76 are refused. The
    // count is checked without a drain, so each refusal must reach its callback before `dispatch`
    // returns.
    for (int i = 0; i < 1100; ++i) {
        dispatcher.dispatch("list_request", Json::object(), [&](CommandResult result) {
            if (!result) {
                EXPECT_EQ(result.error(), "Too many calls of this kind are waiting. Try again in a moment.");
                ++refused;
            }
        });
    }
    EXPECT_EQ(refused, 1100u - 1024u);
    release.set_value();
    // Only the first 64 calls add to `answers`; the callbacks of the 1024 waiting ones do nothing
    // on success.
    loop.drain_until([&] { return answers.size() == 4 + 64; });
}

TEST(DispatchingTasks, ABodyThatThrowsStillAnswers) {
    const CommandTable table{
        {"broken", {}, Runs::quick, [](const Args&, Host&) -> CommandResult { throw std::runtime_error("boom"); }},
    };
    TestHost host;
    TestLoop loop;
    Dispatcher dispatcher(table, host, loop.executor());
    std::optional<CommandResult> result;
    dispatcher.dispatch("broken", Json::object(), [&](CommandResult r) { result = std::move(r); });
    loop.drain_until([&] { return result.has_value(); });
    ASSERT_FALSE(result->ok());
    // The exception's own text reaches the caller, after the name of the command.
    EXPECT_EQ(result->error(), "Command broken failed: boom");
}

}  // namespace
}  // namespace vantrel
