/*
 * Checks how a page's relative path is joined to the API base, and which paths are turned away.
 * One table runs against a fixed base and expects either the exact address or one fixed error
 * text; a second test varies the base. No request is sent.
 */
#include "api_url.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Compared word for word, and the same for each refused row, whatever the reason.
constexpr const char* kOutside = "Vantrel refused a path outside its API";

TEST(ApiUrl, ResolvesAllowedPathsUnderTheBaseAndRefusesTheRest) {
    struct Case {
        const char* path;
        const char* address;  // null when refused
    } cases[] = {
        {"todos/", "https://lists.example.org/api/todos/"},
        {"todos", "https://lists.example.org/api/todos"},
        {"todos/?scope=all&page=2", "https://lists.example.org/api/todos/?scope=all&page=2"},
        {"categories/7/", "https://lists.example.org/api/categories/7/"},
        {"shares/?todo=3", "https://lists.example.org/api/shares/?todo=3"},
        {"invitations/5/accept/", "https://lists.example.org/api/invitations/5/accept/"},
        {"attachments/storage/?todo=1", "https://lists.example.org/api/attachments/storage/?todo=1"},
        {"public-links/2/rotate/", "https://lists.example.org/api/public-links/2/rotate/"},
        {"calendar-events/?from=2026-12-01&to=2026-12-31", "https://lists.example.org/api/calendar-events/?from=2026-12-01&to=2026-12-31"},
        {"auth/me/", "https://lists.example.org/api/auth/me/"},
        {"auth/me/?fields=name", "https://lists.example.org/api/auth/me/?fields=name"},
        {"todos/?title=a%2Fb", "https://lists.example.org/api/todos/?title=a%2Fb"},
        {"todos/..x/", "https://lists.example.org/api/todos/..x/"},
        {"todos/?q=two words", "https://lists.example.org/api/todos/?q=two%20words"},
        {"todos/?q=caf\xC3\xA9", "https://lists.example.org/api/todos/?q=caf%c3%a9"},
        {"auth/me", nullptr},
        {"auth/me/x", nullptr},
        {"auth/me/x/", nullptr},
        {"auth/", nullptr},
        {"/todos/", nullptr},
        {"//evil.example/todos/", nullptr},
        {"Todos/", nullptr},
        {"users/", nullptr},
        {"", nullptr},
        {"https://evil.example/api/todos/", nullptr},
        {"todos%2F..%2F..%2Fauth/", nullptr},
        {"todos/a%2Fb/", nullptr},
        {"todos/../auth/me/", nullptr},
        {"todos/./", nullptr},
        {"todos/..", nullptr},
        {"todos/?x=1#frag", nullptr},
        {"todos/#", nullptr},
        {"todos\\..\\auth/", nullptr},
        {"todos/?a=\\", nullptr},
        {"todos/\t", nullptr},
        {"todos/?q=\n", nullptr},
        {"todos/?q=\x7F", nullptr},
        {"todos/?q=\xC2\x85", nullptr},
    };
    for (const Case& c : cases) {
        // The base ends in a slash, and the path follows it directly.
        const auto address = api_url("https://lists.example.org/api/", c.path);
        if (c.address) {
            // An assertion that ends the test, because the next line reads a value that a refusal
            // does not have.
            ASSERT_TRUE(address) << c.path << ": " << address.error();
            EXPECT_EQ(*address, c.address) << c.path;
        } else {
            ASSERT_FALSE(address) << c.path << " gave " << *address;
            EXPECT_EQ(address.error(), kOutside) << c.path;
        }
    }
}

// The port and the brackets of an IPv6 host must survive the join. A base without a folder puts
// the path right below the host.
TEST(ApiUrl, KeepsThePortAndARootBase) {
    EXPECT_EQ(*api_url("http://127.0.0.1:41234/api/", "todos/"), "http://127.0.0.1:41234/api/todos/");
    EXPECT_EQ(*api_url("http://[::1]:9/", "auth/me/"), "http://[::1]:9/auth/me/");
    EXPECT_EQ(*api_url("https://lists.example.org/", "todos/1/"), "https://lists.example.org/todos/1/");
}

}  // namespace
}  // namespace vantrel
