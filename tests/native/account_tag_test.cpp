// The account tag: its exact bytes, and what changes it as seen through
// list_cache_tag. Runs without a session bus, so the token's home is the
// settings file.
#include "account_tag.h"
#include "account_home.h"
#include "snapshot_commands.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantrel {
namespace {

TEST(AccountTag, IsTheLowerCaseDigestOfLabelBaseLineFeedAndToken) {
    // Expected values from sha256sum over the same bytes.
    struct Case {
        ServiceContext context;
        const char* tag;
    } cases[] = {
        {{"https://lists.example.org/api/", "token-1"}, "c9ab57ea0967b2a81bbe22202a6885cc6c4230da75a0cf8a42c2c48531a5b6dd"},
        {{"http://127.0.0.1:8000/", "A"}, "9834ed61e6d36543724cc7229dff3ef4e47b17b46b33fb7b23cecf7c33ac70c3"},
    };
    for (const Case& c : cases) {
        const auto tag = account_tag(c.context);
        ASSERT_TRUE(tag) << tag.error();
        EXPECT_EQ(*tag, c.tag) << c.context.base;
    }
}

class ListCacheTag : public testing::AccountHomeTest {
protected:
    ListCacheTag() { add_snapshot_commands(table_, account_); }

    // Replaces the whole settings map, as a person editing the file would.
    void write_settings(const Json& map) {
        ASSERT_TRUE(settings_.folder());
        std::ofstream(temp_.path() / "app.pellory.list" / "settings.json", std::ios::binary) << map.dump(2);
    }
    ReplyJson tag_for(const Json& map) {
        write_settings(map);
        auto tag = testing::run_command(table_, "list_cache_tag");
        EXPECT_TRUE(tag) << tag.error();
        return tag ? *tag : ReplyJson();
    }
};

TEST_F(ListCacheTag, FollowsTheTokenAndTheNormalisedBase) {
    ASSERT_FALSE(credentials_.available()) << "this suite needs a machine state without a credential store";
    const ReplyJson first = tag_for({{"accountToken", "token-1"}, {"listApiBase", "https://lists.example.org/api"}});
    ASSERT_TRUE(first.is_string());
    EXPECT_EQ(first, "c9ab57ea0967b2a81bbe22202a6885cc6c4230da75a0cf8a42c2c48531a5b6dd");
    EXPECT_EQ(tag_for({{"accountToken", "token-1"}, {"listApiBase", "https://lists.example.org/api"}}), first);
    EXPECT_EQ(tag_for({{"accountToken", "token-1"}, {"listApiBase", " https://lists.example.org/api/// "}}), first);
    EXPECT_NE(tag_for({{"accountToken", "token-2"}, {"listApiBase", "https://lists.example.org/api"}}), first);
    EXPECT_NE(tag_for({{"accountToken", "token-1"}, {"listApiBase", "https://lists.example.org/v2"}}), first);
    // A base that is not a text means the default one.
    EXPECT_EQ(tag_for({{"accountToken", "token-1"}, {"listApiBase", 5}}), tag_for({{"accountToken", "token-1"}}));
}

TEST_F(ListCacheTag, IsNullWithoutAUsableSignIn) {
    const Json unusable[] = {
        Json::object(),
        {{"accountToken", ""}},
        {{"accountToken", 7}},
        {{"accountToken", "token-1"}, {"listApiBase", "http://example.org/api"}},
        {{"accountToken", "token-1"}, {"listApiBase", ""}},
    };
    for (const Json& map : unusable) EXPECT_EQ(tag_for(map), nullptr) << map.dump();
}

}  // namespace
}  // namespace vantrel
