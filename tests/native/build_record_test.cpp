/*
 * Checks the record that describes a build at two levels: the function that makes it is called
 * with fixed facts and its text compared whole, then the console is run in a shell pipeline and
 * its reply lines are parsed. The console tests first require exit status 0 and exactly two reply
 * lines, because they index the replies afterwards.
 */
#include "build_record.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(BuildRecord, KeepsItsKeysInOrder) {
    // No fact holds a bare version: the expected "0.8.1" has to come from the release "0.8.1-r20"
    // with its "-r20" dropped. Empty facts stay in the record as empty strings.
    BuildFacts facts{"0.8.1-r20", "", "cfa36b90", "", true, "modified, from .release-commit",
                     "2026-11-20T04:48:05Z", "x86_64-linux-gnu", "release"};
    const auto record = build_record(facts, "2.50.6");
    // Compared as text because the order of the keys counts here, which comparing parsed objects
    // would not show.
    EXPECT_EQ(record.dump(),
              R"({"app":"List","version":"0.8.1","suiteVersion":"0.8.1","release":"0.8.1-r20","build":"",)"
              R"("commit":"cfa36b90","commitDate":"","modified":true,"gitState":"modified, from .release-commit",)"
              R"("built":"2026-11-20T04:48:05Z","target":"x86_64-linux-gnu","profile":"release","shellVersion":"2.50.6"})");
}

// The console's replies, one a line.
std::vector<std::string> reply_lines(const std::string& output) {
    std::istringstream lines(output);
    std::vector<std::string> replies;
    // The newline after the last reply adds no entry, but an empty line between replies would
    // count as one.
    for (std::string line; std::getline(lines, line);) replies.push_back(line);
    return replies;
}

// Arguments nested too deep are refused unread, and the next request is still answered.
TEST(BuildRecord, TheConsoleRefusesArgumentsNestedTooDeep) {
    // The pipeline makes the 100,000 brackets on each side by translating zero bytes, so the
    // shell's command line itself stays short.
    const auto run = testing::run_shell(
        "{ printf '{\"id\":1,\"command\":\"set_setting\",\"args\":{\"key\":\"ui.x\",\"value\":'; "
        "head -c 100000 /dev/zero | tr '\\0' '['; head -c 100000 /dev/zero | tr '\\0' ']'; printf '}}\\n'; "
        "printf '%s\\n' '{\"id\":2,\"command\":\"about_info\",\"args\":{}}'; } | " VANTREL_CONSOLE);
    ASSERT_EQ(run.status, 0) << run.output;
    auto replies = reply_lines(run.output);
    ASSERT_EQ(replies.size(), 2u) << run.output;
    // set_setting runs off the main thread, so the two may come in either order.
    std::sort(replies.begin(), replies.end());
    // Both lines begin with the id, so sorting them as text puts request 1 first.
    EXPECT_EQ(replies[0], R"({"id":1,"error":"invalid args `value` for command `set_setting`: )"
                          R"(the value nests deeper than the 512 levels a call may have"})");
    EXPECT_EQ(nlohmann::json::parse(replies[1]).at("id"), 2);
}

// The whole command through the console, as the page would get it.
TEST(BuildRecord, AboutInfoThroughTheConsole) {
    // printf repeats its format for each further argument, which gives two request lines.
    const auto run = testing::run_shell(
        "printf '%s\\n' '{\"id\":1,\"command\":\"about_info\",\"args\":{}}' "
        "'{\"id\":\"two\",\"command\":\"List_Request\",\"args\":{}}' | " VANTREL_CONSOLE);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto replies = reply_lines(run.output);
    ASSERT_EQ(replies.size(), 2u) << run.output;
    const std::string& first = replies[0];
    const std::string& second = replies[1];

    // The ordered type keeps the keys as they came; plain json would sort them and the list below
    // could not match.
    const auto reply = nlohmann::ordered_json::parse(first);
    ASSERT_EQ(reply["id"], 1);
    const auto& record = reply.at("ok");
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "version", "suiteVersion", "release", "build", "commit", "commitDate",
                                              "modified", "gitState", "built", "target", "profile", "shellVersion"}));
    for (const auto& item : record.items()) {
        if (item.key() == "modified") {
            EXPECT_TRUE(item.value().is_boolean());
        } else {
            EXPECT_TRUE(item.value().is_string()) << item.key();
        }
    }
    EXPECT_EQ(record["app"], "List");
    EXPECT_EQ(record["version"], "0.8.1");
    // regex_match needs the whole text to fit, so fractional seconds or a numeric zone offset
    // would fail.
    EXPECT_TRUE(std::regex_match(record["built"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_TRUE(std::regex_match(record["shellVersion"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+)")));
    EXPECT_FALSE(record["target"].get<std::string>().empty());
    EXPECT_EQ(nlohmann::json::parse(second), nlohmann::json::parse(R"({"id":"two","error":"Command List_Request not found"})"));
}

}  // namespace
}  // namespace vantrel
