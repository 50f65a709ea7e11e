#include "service_context.h"

#include <corvane/browser.h>
#include <corvane/text.h>

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(Text, WhiteSpaceIsUnicodesWhiteSpaceProperty) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(corvane::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    // Zero-width and format characters are not white space.
    for (char32_t c : {0x08, 0x1F, 0x21, 0x180E, 0x200B, 0x2060, 0xFEFF, 0xFFFD}) {
        EXPECT_FALSE(corvane::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Text, TrimsWhiteSpaceAtBothEndsAndStopsAtAnythingElse) {
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {" \t\n x y \r\n", "x y"},
        {"\u00A0\u3000https://a.example\u2028\u0085", "https://a.example"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},
        {"\xFF x \xFF", "\xFF x \xFF"},
        {" \xE3\x80", "\xE3\x80"},
        {"\u3000\u3000", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(corvane::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Text, AddressesTakeTheSameWhiteSpaceOffEverywhere) {
    const std::string padded = "\u00A0\u3000https://list.example/api\u2029";
    auto base = normalise_list_api_base(padded);
    ASSERT_TRUE(base) << base.error();
    EXPECT_EQ(*base, "https://list.example/api/");
    auto opened = corvane::openable_address("\u00A0https://account.example/x\u3000");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, "https://account.example/x");
}

}  // namespace
}  // namespace vantrel
