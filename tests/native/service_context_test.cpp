#include "service_context.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ListApiBase, IsNormalisedOrRefused) {
    const char* invalid = "The List API address is invalid";
    const char* insecure = "The List API address must use HTTPS or a local development address";
    struct Case {
        const char* given;
        const char* base;
        const char* error;
    } cases[] = {
        {"https://lists.example.org/api", "https://lists.example.org/api/", nullptr},
        {"https://lists.example.org/api///", "https://lists.example.org/api/", nullptr},
        {"https://lists.example.org", "https://lists.example.org/", nullptr},
        {"  https://lists.example.org/v2/api/ \n", "https://lists.example.org/v2/api/", nullptr},
        {"http://localhost:8000/api", "http://localhost:8000/api/", nullptr},
        {"http://127.0.0.1:41234/api", "http://127.0.0.1:41234/api/", nullptr},
        {"http://[::1]:9/", "http://[::1]:9/", nullptr},
        {"http://example.org/api", nullptr, insecure},
        {"http://127.0.0.2/api", nullptr, insecure},
        {"ftp://lists.example.org/", nullptr, insecure},
        {"https://user:secret@lists.example.org/api", nullptr, insecure},
        {"https://user@lists.example.org/api", nullptr, insecure},
        {"https://lists.example.org/api?x=1", nullptr, insecure},
        {"https://lists.example.org/api#top", nullptr, insecure},
        {"https://b\xc3\xbc" "cher.example.org/api", "https://b\xc3\xbc" "cher.example.org/api/", nullptr},
        {"https://b%C3%BCcher.example.org/api", "https://b\xc3\xbc" "cher.example.org/api/", nullptr},
        {"https://lists%CC.example.org/api", nullptr, invalid},  // the escape decodes to a byte that is not UTF-8
        // The escape decodes to a name that reads as an IPv4 address once written out.
        {"https://%38/api", "https://0.0.0.8/api/", nullptr},
        {"not an address", nullptr, invalid},
        {"", nullptr, invalid},
    };
    for (const Case& c : cases) {
        const auto base = normalise_list_api_base(c.given);
        if (c.base) {
            ASSERT_TRUE(base) << c.given << ": " << base.error();
            EXPECT_EQ(*base, c.base) << c.given;
            // The written form reads back as itself.
            const auto again = normalise_list_api_base(*base);
            ASSERT_TRUE(again) << *base << ": " << again.error();
            EXPECT_EQ(*again, *base) << c.given;
        } else {
            ASSERT_FALSE(base) << c.given << " gave " << *base;
            EXPECT_EQ(base.error(), c.error) << c.given;
        }
    }
}

}  // namespace
}  // namespace vantrel
