/*
 * Tables of inputs and expected results pin three rules: which addresses count as secure, which
 * site address a settings map resolves to, and which JSON values serve as a token. The tests call
 * the functions directly, share no state and touch no file or network. A failing row prints its
 * own input.
 */
#include <corvane/account_site.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AccountSite, SecureAddressRule) {
    struct Case {
        const char* address;
        bool secure;
    } cases[] = {
        {"https://account.pellory.app", true},
        {"  https://example.org/path?q#f  ", true},
        {"http://localhost", true},
        {"http://localhost:8000", true},
        {"http://127.0.0.1:41234/", true},
        {"http://[::1]:5000/", true},
        {"http://[::1]", true},
        {"http://localhost:", false},
        {"http://localhost:80a", false},
        {"http://localhost.example.org", false},
        {"http://example.org", false},
        {"http://127.0.0.2", false},
        {"HTTPS://example.org", false},
        {"Http://localhost", false},
        {"ftp://example.org", false},
        {"https://", false},
        {"https:///path", false},
        {"https://user@example.org", false},
        {"https://exa\\mple.org", false},
        {"https://exa mple.org", false},
        {"https://exa\tmple.org", false},
        {"https://exa\xC2\x85mple.org", false},
        {"https://exa\xE2\x80\x83mple.org", false},
        {"https://example.org/@x", true},
        {"http://localhost/@", true},
        {"", false},
        {"example.org", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_secure_address(c.address), c.secure) << c.address;
}

// A missing, non-text or blank value means the default site, but a text that breaks the secure
// rule gives the refusal, not the default. Trailing slashes are dropped, so "/" shrinks to nothing
// and also means the default.
TEST(AccountSite, ResolvesTheAddressFromTheSettings) {
    using nlohmann::json;
    // An owned string, so that it can fill the expected column beside the literals.
    const std::string refused(kNotSecureText);
    struct Case {
        json map;
        std::string expected;
    } cases[] = {
        {json::object(), "https://account.pellory.app"},
        {{{"accountSite", nullptr}}, "https://account.pellory.app"},
        {{{"accountSite", 42}}, "https://account.pellory.app"},
        {{{"accountSite", " \t\n"}}, "https://account.pellory.app"},
        {{{"accountSite", "\xE3\x80\x80"}}, "https://account.pellory.app"},
        {{{"accountSite", "https://site.example//"}}, "https://site.example"},
        {{{"accountSite", "https://site.example/"}}, "https://site.example"},
        {{{"accountSite", " https://site.example/base/ "}}, "https://site.example/base"},
        {{{"accountSite", "http://localhost:8000"}}, "http://localhost:8000"},
        {{{"accountSite", "http://[::1]:5000/"}}, "http://[::1]:5000"},
        {{{"accountSite", "http://localhost:"}}, refused},
        {{{"accountSite", "http://localhost:8o"}}, refused},
        {{{"accountSite", "http://site.example"}}, refused},
        {{{"accountSite", "HTTPS://site.example"}}, refused},
        {{{"accountSite", "https://me@site.example"}}, refused},
        {{{"accountSite", "/"}}, "https://account.pellory.app"},
    };
    for (const Case& c : cases) {
        const auto resolved = resolve_account_site(c.map);
        // The address and the error text are folded into one string, so one column covers success
        // and refusal.
        EXPECT_EQ(resolved ? *resolved : resolved.error(), c.expected) << c.map.dump();
    }
}

TEST(AccountSite, OnlyANonEmptyTextIsAToken) {
    EXPECT_TRUE(is_usable_token("t"));
    // The array holds a text that would pass by itself; the value as a whole must be the text.
    for (const nlohmann::json& value : {nlohmann::json(""), nlohmann::json(nullptr), nlohmann::json(7), nlohmann::json::object(),
                                        nlohmann::json::array({"t"}), nlohmann::json(true)}) {
        EXPECT_FALSE(is_usable_token(value)) << value.dump();
    }
}

}  // namespace
}  // namespace corvane
