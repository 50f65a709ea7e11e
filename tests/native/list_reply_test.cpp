/*
 * These tests pin down how a raw server answer becomes the record that list_request returns.
 * utf8_lossy repairs broken text, reply_body turns bytes into JSON with sorted keys, visible_etag
 * decides whether a tag is kept, and read_reply joins status, body and tag. Expected bodies are
 * compared as dumped text, so key order and escaping count as much as the values.
 */
#include "list_reply.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ListReply, TextThatIsNotUtf8HasEachBrokenSequenceReplacedOnce) {
    // U+FFFD in UTF-8. E2 82 followed by x is a good start cut short and gives one of these; in E0
    // 80 AF the 80 may not follow E0, so each of the three bytes gives its own.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\x80\x80", r + r},
        {"\xC0\xAF", r + r},                // overlong
        {"\xE0\x80\xAF", r + r + r},        // overlong, three bytes
        {"\xED\xA0\x80", r + r + r},        // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xE2\x82" "x", r + "x"},          // cut short: one replacement
        {"\xF0\x9F\x98", r},                // cut short at the end
        {"\xF0\x9F\x98\xC3\xA9", r + "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
}

// Keys sort by byte value, so B (0x42) comes before _ (0x5F) and a (0x61), and é comes last. The
// last of two equal keys wins, and arrays keep their order.
TEST(ListReply, BodiesAreParsedSortedNullOrDetail) {
    struct Case {
        std::string bytes;
        std::string body;
    } cases[] = {
        {"", "null"},
        {R"({"title":"a","due_date":"2026-12-13","z":{"b":1,"a":[{"y":2,"x":1}]}})",
         R"({"due_date":"2026-12-13","title":"a","z":{"a":[{"x":1,"y":2}],"b":1}})"},
        {R"({"b":1,"B":2,"_":3,"a":4,"\u00e9":5,"~":6})", R"({"B":2,"_":3,"a":4,"b":1,"~":6,"é":5})"},
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"([{"b":[{"d":1,"c":2}],"a":{}},[]])", R"([{"a":{},"b":[{"c":2,"d":1}]},[]])"},
        {"null", "null"},
        {"[3,1,2]", "[3,1,2]"},
        {"  7 ", "7"},
        {"<html><body>Bad gateway</body></html>", R"({"detail":"<html><body>Bad gateway</body></html>"})"},
        {"{\"a\":1", R"({"detail":"{\"a\":1"})"},
        {"\"caf\xE9\"", "{\"detail\":\"\\\"caf\xEF\xBF\xBD\\\"\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(reply_body(c.bytes).dump(), c.body) << c.bytes;
}

TEST(ListReply, TheTagIsKeptOnlyWhenEveryByteIsVisibleAsciiOrTab) {
    struct Case {
        std::optional<std::string_view> header;
        std::optional<std::string> etag;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"W/\"abc\"", "W/\"abc\""},
        {"", ""},
        {"\"a\tb\" ~", "\"a\tb\" ~"},
        {"\"caf\xC3\xA9\"", std::nullopt},
        {"\"a\x7F\"", std::nullopt},
        {"\"a\x01\"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_etag(c.header), c.etag) << c.header.value_or("(none)");
}

TEST(ListReply, TheRecordHasItsFieldsInOrder) {
    // Only the body's keys are sorted; a tag that is not kept is written as null, not left out.
    EXPECT_EQ(read_reply({304, "\"v1\"", ""}).dump(), R"({"status":304,"body":null,"etag":"\"v1\""})");
    EXPECT_EQ(read_reply({200, "\"caf\xC3\xA9\"", R"({"b":1,"a":2})"}).dump(), R"({"status":200,"body":{"a":2,"b":1},"etag":null})");
}

}  // namespace
}  // namespace vantrel
