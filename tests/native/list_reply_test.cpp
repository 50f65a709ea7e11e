#include "json_text.h"
#include "list_reply.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::string_literals;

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

// The record is written over the body's own buffer, which may have no room to
// spare, only enough to read it in place, or the room the client leaves.
std::string body_with_room(const std::string& bytes, std::size_t spare) {
    std::string body;
    body.reserve(bytes.size() + spare);
    body = bytes;
    if (spare == 0) body.shrink_to_fit();
    return body;
}

TEST(ListReply, TheRecordIsWrittenOverTheBodyWhateverRoomItsBufferHas) {
    // Strings of every length a text is copied in, plain and with an escape at either end.
    std::string texts = "[";
    std::string written = "[";
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string plain(length, 'x');
        texts += "\"" + plain + "\",";
        written += "\"" + plain + "\",";
        if (length == 0) continue;
        texts += "\"\\n" + plain.substr(1) + "\",\"" + plain.substr(1) + "\\u0001\",";
        written += "\"\\n" + plain.substr(1) + "\",\"" + plain.substr(1) + "\\u0001\",";
    }
    texts += "\"\\u00e9\\/\"]";
    written += "\"\xC3\xA9/\"]";
    struct Case {
        std::string bytes;
        std::string body;
    } cases[] = {
        {texts, written},
        // Records of one shape, of the same keys in another order, of other keys, fewer keys, repeated keys.
        {R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"c":8},{"b":9},{"a":1,"a":2},{"a":3,"b":4}])",
         R"([{"a":2,"b":1},{"a":4,"b":3},{"a":5,"b":6},{"b":7,"c":8},{"b":9},{"a":2},{"a":3,"b":4}])"},
        {R"({"z":{"y":{"b":1,"a":2}},"a":{"b":1,"a":2},"m":[{"b":1,"a":2}]})", R"({"a":{"a":2,"b":1},"m":[{"a":2,"b":1}],"z":{"y":{"a":2,"b":1}}})"},
        {R"({"b\n":1,"a\"":2,"\u00e9":3})", R"({"a\"":2,"b\n":1,"é":3})"},
        {" { \"b\" : [ 1 , -2 , 0 ] ,\n\t\"a\" : null , \"c\" : true } ", R"({"a":null,"b":[1,-2,0],"c":true})"},
        // Written longer than it came: the buffer grows.
        {"[1e5,1E2,0.5,12345678901234567890]", "[100000.0,100.0,0.5,12345678901234567890]"},
        {"[18446744073709551616,-9223372036854775809]", "[1.8446744073709552e+19,-9.223372036854776e+18]"},
        {"\xEF\xBB\xBF{\"b\":1,\"a\":2}", R"({"a":2,"b":1})"},
        {R"({"a":1)", R"({"detail":"{\"a\":1"})"},
    };
    for (const Case& c : cases) {
        for (const std::size_t spare : {std::size_t{0}, kReadPadding, record_room(4)}) {
            const std::string expected = R"({"status":200,"body":)" + c.body + R"(,"etag":"\"v\"")" + "}";
            EXPECT_EQ(reply_record_text({200, "\"v\"", body_with_room(c.bytes, spare)}), expected) << c.bytes << " with " << spare << " to spare";
        }
        EXPECT_EQ(reply_body(c.bytes).dump(), c.body) << c.bytes;
    }
    // With the room the client leaves, no other buffer is needed.
    ReceivedResponse page{200, "\"v\"", body_with_room(R"({"results":[{"title":"a","id":1}]})", record_room(4))};
    const char* buffer = page.body.data();
    const std::string record = reply_record_text(std::move(page));
    EXPECT_EQ(record, R"({"status":200,"body":{"results":[{"id":1,"title":"a"}]},"etag":"\"v\""})");
    EXPECT_EQ(record.data(), buffer);
}

// Bodies the fast parser refuses and the general one would misread: it takes
// a NUL byte for the end of its input, and refuses the escape of a lone
// surrogate, which a page's JSON.stringify writes for half of a character
// pair. Each is written both ways a record is: into a buffer of its own, and
// over the body's buffer.
TEST(ListReply, ANulByteIsNeverJsonAndALoneSurrogateReadsAsAReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string body;
    } cases[] = {
        {"123\0"s, R"({"detail":"123\u0000"})"},
        {"[1]\0junk"s, R"({"detail":"[1]\u0000junk"})"},
        {"{\"b\":1,\"a\":2} \0"s, R"({"detail":"{\"b\":1,\"a\":2} \u0000"})"},
        {"[18446744073709551616]\0"s, R"({"detail":"[18446744073709551616]\u0000"})"},
        {"\0[1]"s, R"({"detail":"\u0000[1]"})"},
        {"[\"a\0b\"]"s, R"({"detail":"[\"a\u0000b\"]"})"},
        {R"(["a\u0000b"])", R"(["a\u0000b"])"},
        {R"({"title":"\ud800"})", R"({"title":")" + r + R"("})"},
        {R"({"title":"x\udc00y"})", R"({"title":"x)" + r + R"(y"})"},
        {R"({"\udbff":1,"a":2})", R"({"a":2,")" + r + R"(":1})"},
        {R"(["\ud83d\ude00","\uDBFF\uDFFF"])", "[\"\xF0\x9F\x98\x80\",\"\xF4\x8F\xBF\xBF\"]"},
        {R"(["\ude00\ud83d"])", "[\"" + r + r + "\"]"},
        {R"(["\ud800\ud83d\ude00"])", "[\"" + r + "\xF0\x9F\x98\x80\"]"},
        {R"(["\ud800\u0041","\udc00\n","\ud800\\"])", "[\"" + r + "A\",\"" + r + "\\n\",\"" + r + "\\\\\"]"},
        {R"(["\\ud800"])", R"(["\\ud800"])"},
        {R"([18446744073709551616,"\ud800"])", "[1.8446744073709552e+19,\"" + r + "\"]"},
        {"\xEF\xBB\xBF[\"\\ud800\"]", "[\"" + r + "\"]"},
        // Not JSON for another reason: the text as it came, escape and all.
        {"[\"\\ud800\"]\0"s, R"({"detail":"[\"\\ud800\"]\u0000"})"},
        {R"({"title":"\ud800")", R"({"detail":"{\"title\":\"\\ud800\""})"},
        {R"(["\ud800\x"])", R"({"detail":"[\"\\ud800\\x\"]"})"},
    };
    for (const Case& c : cases) {
        const std::string shown = ::testing::PrintToString(c.bytes);
        EXPECT_EQ(reply_body(c.bytes).dump(), c.body) << shown;
        for (const std::size_t spare : {std::size_t{0}, kReadPadding, record_room(0)}) {
            EXPECT_EQ(reply_record_text({200, std::nullopt, body_with_room(c.bytes, spare)}), R"({"status":200,"body":)" + c.body + R"(,"etag":null})")
                << shown << " with " << spare << " to spare";
        }
    }
}

}  // namespace
}  // namespace vantrel
