// Every command of the console's own listing, each declared argument in turn
// given a bad value, against the development service while signed in. Every
// call is answered, and the console outlives the whole sweep.
#include "account_test_support.h"
#include "console_process.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleProcess;
using testing::ListedCommand;

constexpr std::size_t kMebibyte = 1 << 20;
constexpr const char* kNotAnObject = "The request is not a JSON object";
constexpr const char* kTooDeep = "the value nests deeper than the 512 levels a call may have";

// Written as text: a value this deep is more than the test's own JSON should build.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The request line with `value` (JSON text) added to the arguments under `key`.
std::string request_line(int id, const std::string& command, const Json& args, const std::string& key, const std::optional<std::string>& value) {
    // The value is spliced in as text and not parsed: with args {"key":"ui.x"}, key "value" and
    // value null, the closing brace is dropped and ,"value":null} appended. Empty args leave a
    // lone brace, hence no comma then. `args` has to be an object, or the character dropped is not
    // its brace.
    std::string record = args.dump();
    if (value) {
        record.pop_back();
        record += (args.empty() ? "" : ",") + Json(key).dump() + ":" + *value + "}";
    }
    // The same splice for the outer record, which already holds two members, so the comma is right
    // whatever the arguments are.
    std::string line = Json{{"id", id}, {"command", command}}.dump();
    line.pop_back();
    return line + ",\"args\":" + record + "}";
}

// Relies on the listing's naming of kinds: the prefix alone marks a key that may be left out or
// null.
bool is_optional(const std::string& kind) { return kind.starts_with("optional_"); }
bool is_text(const std::string& kind) { return kind == "text" || kind == "optional_text"; }

// Decoding refuses a value of the wrong type for text and number keys; JSON keys take any value.
std::optional<std::string> type_reason(const std::string& kind, const std::string& as_text, const std::string& as_number) {
    // The caller describes the bad value twice, since text and number keys may be sent different
    // ones: a text key given 42 reports integer `42`, a number key given "42" reports string "42".
    if (is_text(kind)) return "invalid type: " + as_text + ", expected a string";
    if (kind == "number") return "invalid type: " + as_number + ", expected a number";
    return std::nullopt;
}

// One way to spoil an argument. `value` and `reason` are given the same kind and must branch on it
// alike, or the sweep expects a refusal for a value it did not send.
struct Variant {
    const char* name;
    // The bad value for a key of this kind, as JSON text; none leaves the key out.
    std::function<std::optional<std::string>(const std::string& kind)> value;
    // Why decoding refuses it for a key of this kind; none when the kind takes it and the command decides.
    std::function<std::optional<std::string>(const std::string& command, const std::string& key, const std::string& kind)> reason;
};

// Built once and shared. The lambdas use the long texts without capturing them, which works
// because those are static too. The two nestings lie on either side of the 512 levels: 500 deep
// gets as far as the type check, while 10,000 deep is refused for any kind, optional ones
// included.
const std::vector<Variant>& variants() {
    static const std::string long_text(kMebibyte, 'x');
    static const std::string long_text_json = Json(long_text).dump();
    static const std::vector<Variant> all{
        {"missing", [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
         [](const std::string& command, const std::string& key, const std::string& kind) -> std::optional<std::string> {
             if (is_optional(kind)) return std::nullopt;
             return "command " + command + " missing required key " + key;
         }},
        {"null", [](const std::string&) -> std::optional<std::string> { return "null"; },
         [](const std::string&, const std::string&, const std::string& kind) -> std::optional<std::string> {
             if (is_optional(kind)) return std::nullopt;
             return type_reason(kind, "null", "null");
         }},
        {"of the wrong type",
         [](const std::string& kind) -> std::optional<std::string> {
             // A key that is neither number nor text gets true, for which type_reason gives no
             // refusal, so the command itself has to cope with it.
             if (kind == "number") return "\"42\"";
             if (is_text(kind)) return "42";
             return "true";
         },
         [](const std::string&, const std::string&, const std::string& kind) { return type_reason(kind, "integer `42`", "string \"42\""); }},
        {"a 1 MiB text", [](const std::string&) -> std::optional<std::string> { return long_text_json; },
         [](const std::string&, const std::string&, const std::string& kind) -> std::optional<std::string> {
             // The refusal shows the start of the text, not all of it.
             if (kind != "number") return std::nullopt;
             // The expected excerpt is the opening quote, 99 characters and an ellipsis, with no
             // closing quote.
             return "invalid type: string \"" + long_text.substr(0, 99) + "…, expected a number";
         }},
        {"nested 500 deep", [](const std::string&) -> std::optional<std::string> { return nested(500); },
         [](const std::string&, const std::string&, const std::string& kind) { return type_reason(kind, "sequence", "sequence"); }},
        {"nested 10,000 deep", [](const std::string&) -> std::optional<std::string> { return nested(10'000); },
         [](const std::string&, const std::string&, const std::string&) -> std::optional<std::string> { return kTooDeep; }},
    };
    return all;
}

// Prepares a home folder whose settings point the account site and the list API at the development
// service. The members are built before the constructor's body runs, so the service's address can
// be written there, ahead of the test starting its console.
class ConsoleSweep : public ::testing::Test {
protected:
    ConsoleSweep() {
        fs::create_directories(home_.path() / "bin");
        // confined_env puts this folder first on PATH, so a command that starts the browser finds
        // a launcher that succeeds and opens nothing.
        fs::create_symlink("/bin/true", home_.path() / "bin" / "xdg-open");
        const fs::path folder = home_.path() / "config" / "app.pellory.list";
        fs::create_directories(folder);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a console reads it.
        std::ofstream(folder / "settings.json") << Json{{"accountSite", service_.address()}, {"listApiBase", service_.address() + "/api"}}.dump(2);
    }

    // What a key holds while another key of the command is the one swept, so
    // that the swept value reaches as far into the command as it can. An
    // optional key of no known use is left out.
    std::optional<Json> plausible(const std::string& key, const std::string& kind) const {
        // Made anew on each call because tag_ changes: it is empty until the test has signed in
        // and asked for it.
        const std::map<std::string, Json> known{
            {"key", "ui.sweep"}, {"method", "GET"},  {"path", "todos/"}, {"tag", tag_},
            {"name", "a.txt"},   {"title", "Sweep"}, {"suggestedName", "sweep.csv"},
        };
        // Looked up by name before the kind is considered, so an optional key listed above is
        // filled in as well.
        if (const auto found = known.find(key); found != known.end()) return found->second;
        if (is_optional(kind)) return std::nullopt;
        if (is_text(kind)) return "sweep";
        return 1;
    }

    testing::TempFolder home_;
    testing::DevService service_{{"--seed", "demo", "--auto-approve", "alex@example.com"}};
    std::string tag_;
};

TEST_F(ConsoleSweep, EveryArgumentOfEveryCommandRefusedOrHandledAndTheConsoleLivesOn) {
    // The listing comes from a console run of its own, so a newly listed command is swept without
    // a change here. A listing that exits with an error yields an empty list, and without the
    // check below the sweep would have nothing to send.
    const std::vector<ListedCommand> commands = testing::listed_commands();
    ASSERT_FALSE(commands.empty()) << "the console lists no commands";
    ASSERT_FALSE(service_.address().empty()) << "the development service did not start";

    testing::ConsoleOptions options;
    options.args = {"--answer-open", "cancel", "--answer-save", "cancel"};
    options.env = testing::confined_env(home_.path());
    options.errors = home_.path() / "console-errors";
    ConsoleProcess console(options);
    ASSERT_TRUE(console.started());
    const testing::ProofKey key = testing::make_proof_key();
    // The code was obtained with the same proof key whose verifier goes along here; the two have
    // to belong together for the exchange to succeed.
    const auto signed_in = console.call("account_exchange", {{"code", testing::approved_code(service_.address(), key)}, {"verifier", key.verifier}});
    ASSERT_TRUE(signed_in && signed_in->contains("ok")) << (signed_in ? signed_in->dump() : "no reply");
    const auto tag = console.call("list_cache_tag");
    ASSERT_TRUE(tag && tag->at("ok").is_string()) << (tag ? tag->dump() : "no reply");
    tag_ = tag->at("ok");

    struct Sent {
        std::string what;
        std::string command;
        // The exact refusal, when decoding must refuse.
        std::optional<std::string> refusal;
    };
    // Keyed by request id, so replies can be matched in whatever order they arrive.
    std::map<int, Sent> sent;
    // Sweep requests start at 1001, clear of the ids call() counts up from 1: the sign-in and the
    // tag took 1 and 2, and the closing about_info takes 3.
    int id = 1000;
    for (const ListedCommand& command : commands) {
        for (const auto& [swept, kind] : command.args) {
            for (const Variant& variant : variants()) {
                Json args = Json::object();
                for (const auto& [other, other_kind] : command.args) {
                    // The swept key is left to request_line, which adds it once or, for the
                    // missing variant, not at all.
                    if (other == swept) continue;
                    if (auto value = plausible(other, other_kind)) args[other] = std::move(*value);
                }
                std::optional<std::string> refusal;
                if (auto reason = variant.reason(command.name, swept, kind)) {
                    // For example: invalid args `body` for command `list_request`: the value nests
                    // deeper than the 512 levels a call may have.
                    refusal = "invalid args `" + swept + "` for command `" + command.name + "`: " + *reason;
                }
                // Recorded before sending, so that a failed write can name its request. The pipe
                // buffers lines the console has not read yet, so the request named may be later
                // than the one that stopped it.
                sent[++id] = {command.name + " with " + swept + " (" + kind + ") " + variant.name, command.name, refusal};
                ASSERT_TRUE(console.send_line(request_line(id, command.name, args, swept, variant.value(kind))))
                    << "the console stopped reading at " << sent[id].what;
            }
        }
    }
    ASSERT_GT(sent.size(), 0u);

    // Each answered by its id, those too deep to read whole included.
    ASSERT_TRUE(console.wait_for_lines(2 + sent.size(), std::chrono::seconds(120)))
        << console.replies().size() - 2 << " of " << sent.size() << " answered";
    // A line that is not JSON is kept as a plain string and a missing id becomes null here, so
    // stray output fails this check too.
    for (const Json& reply : console.replies()) {
        ASSERT_TRUE(reply.is_object() && reply.value("id", Json()).is_number_integer()) << reply.dump().substr(0, 300);
    }

    for (const auto& [request, what] : sent) {
        // No waiting is needed, as the lines have all been counted in; a zero limit still looks
        // through the replies once. A request answered twice in place of another shows up here as
        // the other's missing reply.
        const auto reply = console.reply(request, std::chrono::seconds(0));
        ASSERT_TRUE(reply) << what.what << ": no reply";
        const bool failed = reply->contains("error");
        // Comparing the two flags demands exactly one of "ok" and "error".
        ASSERT_TRUE(failed != reply->contains("ok")) << what.what << ": " << reply->dump().substr(0, 300);
        if (what.refusal) {
            // The fallback makes a wrongly accepted call show as "(ok)" in the failure instead of
            // throwing.
            EXPECT_EQ(reply->value("error", "(ok)"), *what.refusal) << what.what;
            continue;
        }
        // Decoding took this value, so success is fine and so is the command's own error, provided
        // it passes the three checks below.
        if (!failed) continue;
        const std::string error = reply->at("error");
        EXPECT_FALSE(error.starts_with("invalid args")) << what.what << ": the kind accepts the value, yet: " << error.substr(0, 300);
        EXPECT_FALSE(error.starts_with("Command " + what.command + " failed")) << what.what << ": the body threw: " << error.substr(0, 300);
        EXPECT_LT(error.size(), 1000u) << what.what << ": the error repeats the value";
    }

    const auto about = console.call("about_info");
    ASSERT_TRUE(about && about->contains("ok")) << "the console did not answer after the sweep";
    // wait_exit closes the console's input first, so this expects it to finish by itself with code
    // 0; past the limit it is killed and -1 comes back.
    EXPECT_EQ(console.wait_exit(std::chrono::seconds(60)), 0) << testing::file_text(home_.path() / "console-errors");
}

// A request line is JSON to its end or not at all, and one that can be read
// in part is answered by its id, refused for what it cannot read.
TEST(ConsoleRequests, ALineIsReadToItsEndAndAnsweredByItsIdWherePartOfItNestsTooDeep) {
    using namespace std::string_literals;
    const std::string deep = nested(10'000);
    const std::string id_too_deep = "The request's id nests deeper than the 512 levels a call may have";
    // The lines holding a NUL need the s suffix: it keeps the literal's full length, where a
    // conversion from a C string would stop at the NUL. A request whose id cannot be read is
    // answered with a null id, while a deep value under a key the command does not read does no
    // harm.
    const struct {
        const char* name;
        std::string line;
        Json reply;
    } cases[] = {
        {"a NUL after the request", R"({"id":1,"command":"about_info","args":{}})" "\0junk"s, {{"id", nullptr}, {"error", kNotAnObject}}},
        {"a NUL at its end", R"({"id":2,"command":"about_info"})" "\0"s, {{"id", nullptr}, {"error", kNotAnObject}}},
        {"an argument too deep", R"({"id":3,"command":"list_request","args":{"method":"GET","path":"todos/","body":)" + deep + "}}",
         {{"id", 3}, {"error", "invalid args `body` for command `list_request`: "s + kTooDeep}}},
        {"a key the command does not read too deep", R"({"id":4,"command":"list_cache_clear","args":{"body":)" + deep + "}}",
         {{"id", 4}, {"ok", nullptr}}},
        {"the arguments too deep", R"({"id":5,"command":"list_cache_clear","args":)" + deep + "}",
         {{"id", 5}, {"error", "invalid args for command `list_cache_clear`: the record nests deeper than the 512 levels a call may have"}}},
        {"the command too deep", R"({"id":6,"command":)" + deep + "}", {{"id", 6}, {"error", "The request names no command"}}},
        {"the id too deep", R"({"id":)" + deep + R"(,"command":"about_info"})", {{"id", nullptr}, {"error", id_too_deep}}},
        {"a lone surrogate", R"({"id":8,"command":"nope\ud800"})", {{"id", 8}, {"error", "Command nope\uFFFD not found"}}},
    };
    testing::TempFolder home;
    testing::ConsoleOptions options;
    options.env = testing::confined_env(home.path());
    ConsoleProcess console(options);
    for (const auto& c : cases) ASSERT_TRUE(console.send_line(c.line)) << c.name;
    // Waiting for the exit also joins the reader thread, so the replies fetched next are complete.
    ASSERT_EQ(console.wait_exit(), 0);
    std::vector<Json> replies = console.replies();
    ASSERT_EQ(replies.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto found = std::find(replies.begin(), replies.end(), c.reply);
        EXPECT_TRUE(found != replies.end()) << c.name << ": no reply " << c.reply.dump();
        // A matched reply is taken out so that it cannot serve two cases: both NUL cases expect
        // the same reply, and it has to come twice.
        if (found != replies.end()) replies.erase(found);
    }
    for (const Json& reply : replies) ADD_FAILURE() << "unexpected " << reply.dump().substr(0, 300);
}

// Save dialogs are answered, and logged, on the waiting pool's threads while
// the main thread writes replies: each reply must still be one whole line.
TEST(ConsoleOutput, RepliesStayWholeLinesWhileDialogsAreLoggedFromOtherThreads) {
    testing::TempFolder home;
    testing::ConsoleOptions options;
    options.args = {"--answer-save", "cancel"};
    options.env = testing::confined_env(home.path());
    options.errors = home.path() / "console-errors";
    ConsoleProcess console(options);
    // 60 rounds of one save and 20 about_info requests make 1,260 requests, with ids 1 to 1260.
    constexpr int kRounds = 60;
    constexpr int kRepliesPerRound = 20;
    int id = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(console.send(++id, "save_text_file", {{"suggestedName", "export-" + std::to_string(round) + ".csv"}, {"contents", "a,b"}}));
        for (int i = 0; i < kRepliesPerRound; ++i) ASSERT_TRUE(console.send(++id, "about_info", Json::object()));
    }
    ASSERT_EQ(console.wait_exit(std::chrono::seconds(120)), 0);

    std::set<int> answered;
    for (const Json& reply : console.replies()) {
        // Two replies run together, or one broken by a log line, would not parse and would be kept
        // as text, which is not an object.
        ASSERT_TRUE(reply.is_object() && reply.contains("ok") && reply.value("id", Json()).is_number_integer()) << reply.dump().substr(0, 300);
        EXPECT_TRUE(answered.insert(reply["id"].get<int>()).second) << "answered twice: " << reply["id"];
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(id));
    // Holds when exactly one newline ends the output: for "{}\n" the size is 3 and the last other
    // character is at 1, so 1 + 2. An empty line further up has already failed the loop above,
    // since it is kept as an empty string.
    EXPECT_EQ(console.output().size(), console.output().find_last_not_of('\n') + 2) << "empty lines in the output";
}

}  // namespace
}  // namespace vantrel
