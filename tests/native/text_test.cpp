/*
 * Pins down the text helpers that addresses pass through: what counts as white space, how it is
 * trimmed, and how bytes become code points. The first three tests go from single characters to
 * whole texts to broken UTF-8, each through lists of cases. The last one sends padded addresses
 * through normalise_list_api_base() and openable_address(), which have to trim alike.
 */
#include "service_context.h"

#include <corvane/browser.h>
#include <corvane/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // Trimming must not take bytes for characters: in the fifth case the space goes, but 0xE3
    // 0x80, the start of U+3000 cut short, stays.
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

TEST(Text, DecodesOnlyWellFormedUtf8AndRepairsEachBrokenSequenceOnce) {
    // U+FFFD in UTF-8. A sequence cut short gives one, as 0xE2 0x82 before x does, while bytes
    // that cannot start or continue a sequence give one each: 0xC0 0xAF gives two.
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        bool valid;
        std::vector<char32_t> points;
        std::string repaired;
    } cases[] = {
        {"a\u00E9\u20AC\U0001F600", true, {'a', 0xE9, 0x20AC, 0x1F600}, "a\u00E9\u20AC\U0001F600"},
        {"\xC0\xAF", false, {0xFFFD, 0xFFFD}, r + r},                    // overlong '/'
        {"\xE0\x80\xAF", false, {0xFFFD, 0xFFFD, 0xFFFD}, r + r + r},   // overlong, three bytes
        {"\xED\xA0\x80", false, {0xFFFD, 0xFFFD, 0xFFFD}, r + r + r},   // a surrogate
        {"\xF4\x90\x80\x80", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, r + r + r + r},  // above U+10FFFF
        {"\xE2\x82x", false, {0xFFFD, 'x'}, r + "x"},                    // cut short: one replacement
        {"\xF0\x9F\x98", false, {0xFFFD}, r},
        {"\x80\xBF", false, {0xFFFD, 0xFFFD}, r + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvane::is_valid_utf8(c.bytes), c.valid) << c.repaired;
        std::vector<char32_t> points;
        std::string encoded;
        // take_code_point() shortens rest by what it reads, which is what ends the loop. The
        // points put back together must give the same text as utf8_lossy().
        for (std::string_view rest = c.bytes; !rest.empty();) {
            points.push_back(corvane::take_code_point(rest));
            corvane::append_utf8(encoded, points.back());
        }
        EXPECT_EQ(points, c.points) << c.repaired;
        EXPECT_EQ(corvane::utf8_lossy(c.bytes), c.repaired);
        EXPECT_EQ(encoded, c.repaired);
    }
}

TEST(Text, AddressesTakeTheSameWhiteSpaceOffEverywhere) {
    const std::string padded = "\u00A0\u3000https://list.example/api\u2029";
    auto base = normalise_list_api_base(padded);
    ASSERT_TRUE(base) << base.error();
    // The base gains a closing slash, while the other address only loses its padding.
    EXPECT_EQ(*base, "https://list.example/api/");
    auto opened = corvane::openable_address("\u00A0https://account.example/x\u3000");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, "https://account.example/x");
}

}  // namespace
}  // namespace vantrel
