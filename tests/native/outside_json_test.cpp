/*
 * Checks how JSON from outside is read: nesting beyond 512 levels is refused, the text must be
 * JSON to its last byte, and a lone surrogate escape becomes U+FFFD. Refusal shows as a discarded
 * value, so the tests ask is_discarded() and expect no exception. Calls go through a reader of
 * their own, which discards the parts that nest too deeply and keeps the rest of the record.
 */
#include <corvane/outside_json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using Json = nlohmann::json;

// With the default brackets and a depth of at least 1 this is a valid array, 2 * depth characters
// long: nested(3) is [[[]]].
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(OutsideJson, NestingIsCountedOutsideStringsOnly) {
    // The object case has 1 + 512 = 513 levels. So has the escaped backslash case, where the
    // string ends and 512 arrays follow inside the outer one. The cut-off text has no closers at
    // all, so openers must count as they are met. Stray closers must not make the count wrap below
    // zero, which would look too deep.
    const struct {
        const char* name;
        std::string text;
        bool too_deep;
    } cases[] = {
        {"at the limit", nested(512), false},
        {"one deeper", nested(513), true},
        {"objects count as arrays do", "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}", true},
        {"deep but cut off", std::string(600, '['), true},
        {"brackets in a string", "[\"" + std::string(1000, '[') + "\"]", false},
        {"an escaped quote does not end the string", "[\"\\\"" + std::string(1000, '{') + "\"]", false},
        {"an escaped backslash does end it", "[\"\\\\\"," + nested(512) + "]", true},
        {"side by side is not deeper", nested(300) + nested(300), false},
        {"closers without openers", std::string(1000, ']') + nested(512), false},
    };
    for (const auto& c : cases) EXPECT_EQ(corvane::nests_too_deep(c.text), c.too_deep) << c.name;
}

TEST(OutsideJson, ParsingRefusesWhatIsTooDeepOrNotJson) {
    EXPECT_TRUE(corvane::parse_outside_json(nested(100'000)).is_discarded());
    EXPECT_TRUE(corvane::parse_outside_json("{\"a\":").is_discarded());
    // 512 openers and 512 closers: the whole text comes back.
    EXPECT_EQ(corvane::parse_outside_json(nested(512)).dump().size(), 1024u);
    EXPECT_EQ(corvane::parse_outside_json(R"({"b":[1,"x"]})").dump(), R"({"b":[1,"x"]})");
}

TEST(OutsideJson, WhatFollowsAValueIsReadToTheEndOfTheText) {
    using namespace std::string_literals;
    // The general parser, which decides what the fast one refuses, takes a NUL byte for the end of its input.
    for (const std::string& text : {"123\0"s, "[1]\0junk"s, "{\"a\":1}\0"s, "\"x\"\0 "s, "\xEF\xBB\xBF[1]\0"s, "[1]\0]"s, "\0"s}) {
        // The s suffix keeps the NUL and what follows it; a plain literal would end there and
        // leave valid JSON such as 123.
        EXPECT_TRUE(corvane::parse_outside_json(text).is_discarded()) << "accepted with a NUL at " << text.find('\0');
        EXPECT_TRUE(corvane::parse_outside_call(text, "args").is_discarded()) << "accepted with a NUL at " << text.find('\0');
    }
    // A NUL inside a string is never JSON either, escaped it is.
    EXPECT_TRUE(corvane::parse_outside_json("[\"a\0b\"]"s).is_discarded());
    EXPECT_EQ(corvane::parse_outside_json(R"(["a\u0000b"])").at(0).get<std::string>(), "a\0b"s);
}

TEST(OutsideJson, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
    const struct {
        const char* text;
        const char* read;  // as UTF-8
    } cases[] = {
        {R"("\ud800")", "\uFFFD"},
        {R"("a\udfffb")", "a\uFFFDb"},
        {R"("\uD83D\uDE00")", "\U0001F600"},
        {R"("\ud83d")", "\uFFFD"},
        {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
        {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
        {R"("\ud800\u0041")", "\uFFFDA"},
        {R"("\ud800\n")", "\uFFFD\n"},
        {R"("\\ud800")", "\\ud800"},
        {R"("\\\ud800")", "\\\uFFFD"},
    };
    for (const auto& c : cases) {
        for (const std::string& text : {std::string(c.text), "{\"k" + std::string(c.text).substr(1) + ":[" + c.text + "]}"}) {
            const Json read = corvane::parse_outside_json(text);
            ASSERT_FALSE(read.is_discarded()) << text;
            const std::string value = read.is_string() ? read.get<std::string>() : read.begin()->at(0).get<std::string>();
            EXPECT_EQ(value, c.read) << text;
            if (read.is_object()) {
                EXPECT_EQ(read.begin().key(), "k" + std::string(c.read)) << text;
            }
        }
    }
    // What else is wrong with the text still refuses it.
    EXPECT_TRUE(corvane::parse_outside_json(R"(["\ud800",])").is_discarded());
    EXPECT_TRUE(corvane::parse_outside_json(R"(["\ud800\x"])").is_discarded());
    EXPECT_TRUE(corvane::parse_outside_json("[\"\\ud800\"" + nested(600) + "]").is_discarded());
}

TEST(OutsideJson, ACallKeepsWhatNestsWithinTheLimitAndMarksWhatDoesNot) {
    const std::string deep = nested(10'000);
    // Both parameters are inserted as raw JSON text, so the default id is the number 7.
    const auto call = [](const std::string& args, const std::string& id = "7") {
        return R"({"id":)" + id + R"(,"command":"list_request","args":)" + args + "}";
    };
    // The record and its args take two levels, so a body of nested(510) reaches 512 and stays,
    // while nested(511) reaches 513 and is marked.
    const struct {
        const char* name;
        std::string text;
        // Inside args a direct member is marked whole: the deep value is at /args/path/a, yet the
        // mark is on /args/path. Elsewhere it is on the record's own member, such as /id.
        std::vector<std::string> discarded;  // JSON pointers to the marked values; the rest is as written
    } cases[] = {
        {"an argument", call(R"({"method":"GET","body":)" + deep + "}"), {"/args/body"}},
        {"two arguments", call(R"({"body":)" + deep + R"(,"path":{"a":)" + deep + "}}"), {"/args/body", "/args/path"}},
        {"the arguments whole", call(deep), {"/args"}},
        {"the id", call(R"({"method":"GET"})", "{\"a\":" + deep + "}"), {"/id"}},
        {"a record beside the arguments", R"({"id":7,"other":{"a":)" + deep + R"(},"command":"x"})", {"/other"}},
        {"the arguments at the limit", call(R"({"body":)" + nested(510) + "}"), {}},
        {"the arguments one beyond it", call(R"({"body":)" + nested(511) + "}"), {"/args/body"}},
    };
    for (const auto& c : cases) {
        const Json read = corvane::parse_outside_call(c.text, "args");
        ASSERT_TRUE(read.is_object()) << c.name;
        Json expected = Json::parse(c.text);
        for (const std::string& pointer : c.discarded) {
            // at() throws for a missing key, so a member dropped instead of marked fails here too.
            EXPECT_TRUE(read.at(Json::json_pointer(pointer)).is_discarded()) << c.name << ": " << pointer;
            expected[Json::json_pointer(pointer)] = nullptr;
        }
        // With null at the marked places on both sides, the comparison covers everything else.
        Json unmarked = read;
        for (const std::string& pointer : c.discarded) unmarked[Json::json_pointer(pointer)] = nullptr;
        EXPECT_EQ(unmarked, expected) << c.name;
    }
    // What is not a record, or not JSON, is refused whole.
    for (const std::string& text : {"[" + deep + "]", call(R"({"body":)" + deep + "}") + "]", call(R"({"body":)" + deep)}) {
        // In the last text the brace that call() adds closes args and leaves the record open. The
        // message is cut because these texts run to over 20,000 characters.
        EXPECT_TRUE(corvane::parse_outside_call(text, "args").is_discarded()) << text.substr(0, 60);
    }
    // Outside calls nothing is read in part.
    EXPECT_TRUE(corvane::parse_outside_json(call(R"({"body":)" + deep + "}")).is_discarded());
}

}  // namespace
}  // namespace vantrel
