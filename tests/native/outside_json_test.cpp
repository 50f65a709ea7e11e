#include <corvane/outside_json.h>

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(OutsideJson, NestingIsCountedOutsideStringsOnly) {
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
    EXPECT_EQ(corvane::parse_outside_json(nested(512)).dump().size(), 1024u);
    EXPECT_EQ(corvane::parse_outside_json(R"({"b":[1,"x"]})").dump(), R"({"b":[1,"x"]})");
}

}  // namespace
}  // namespace vantrel
