// The account token in the desktop's credential store. These tests run only
// inside with_keyring.sh: a private session bus with an unlocked keyring.
#include "account_commands.h"
#include "account_home.h"
#include "temp_folder.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

using corvane::UnlockPrompt;
using testing::run_command;

// Locks the default collection the way a screen lock would, without a prompt.
void lock_default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    GError* error = nullptr;
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr) << error->message;
}

class CredentialStore : public testing::AccountHomeTest {
protected:
    CredentialStore() { add_account_commands(table_, account_); }
    ~CredentialStore() override { (void)credentials_.clear(); }

    std::filesystem::path settings_path() const { return temp_.path() / "app.pellory.list" / "settings.json"; }
    Json settings_map() const {
        std::ifstream in(settings_path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return Json::parse(text.str());
    }
    std::optional<std::string> stored() const { return credentials_.lookup(UnlockPrompt::never).token; }
};

TEST_F(CredentialStore, SignInKeepsTheTokenOutOfTheFileAndSignOutRemovesIt) {
    ASSERT_TRUE(credentials_.available()) << "run through with_keyring.sh";
    testing::DevService service({"--seed", "demo", "--auto-approve", "alex@example.com"});
    ASSERT_TRUE(settings_.set("accountSite", service.address()));

    const auto key = testing::make_proof_key();
    ASSERT_EQ(run("account_exchange", {{"code", testing::approved_code(service.address(), key)}, {"verifier", key.verifier}})->dump(), "null");
    ASSERT_TRUE(stored());
    EXPECT_FALSE(settings_map().contains("accountToken"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), stored());
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    auto whoami = run("account_whoami");
    ASSERT_TRUE(whoami) << whoami.error();
    EXPECT_EQ(whoami->at("body").at("email"), "alex@example.com");

    ASSERT_EQ(run("account_sign_out")->dump(), "null");
    EXPECT_FALSE(stored());
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address()}}));
}

TEST_F(CredentialStore, WhoAmIAnswered401ForgetsTheStoredToken) {
    testing::DevService service({"--seed", "demo"});
    ASSERT_TRUE(settings_.set("accountSite", service.address()));
    ASSERT_TRUE(settings_.set("accountState", Json{{"name", "Alex"}}));
    ASSERT_TRUE(account_.keep_token("no-longer-valid"));
    ASSERT_EQ(stored(), "no-longer-valid");

    auto destinations = run("account_destinations");
    ASSERT_TRUE(destinations);
    EXPECT_EQ(destinations->at("status"), 401);
    EXPECT_EQ(stored(), "no-longer-valid");

    auto whoami = run("account_whoami");
    ASSERT_TRUE(whoami) << whoami.error();
    EXPECT_EQ(whoami->at("status"), 401);
    EXPECT_FALSE(stored());
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address()}}));
}

TEST_F(CredentialStore, ATokenLeftInTheSettingsFileMovesIntoTheStore) {
    ASSERT_TRUE(settings_.set("accountToken", "from-the-file"));
    ASSERT_TRUE(settings_.set("uiTheme", "dark"));
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    EXPECT_EQ(stored(), "from-the-file");
    EXPECT_EQ(settings_map(), (Json{{"uiTheme", "dark"}}));
}

TEST_F(CredentialStore, ALockedStoreHoldsNoTokenForTheWindowAndNeverSendsItToTheFile) {
    ASSERT_TRUE(account_.keep_token("kept-in-the-store"));
    lock_default_collection();
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
    EXPECT_FALSE(account_.token(UnlockPrompt::never));

    // A token left in the file stays usable there while the store cannot take it.
    ASSERT_TRUE(settings_.set("accountToken", "from-the-file"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), "from-the-file");
    EXPECT_EQ(settings_map().at("accountToken"), "from-the-file");

    // No one can answer the unlock prompt here, so keeping a new token fails, and the file does not take it instead.
    EXPECT_FALSE(account_.keep_token("new-token"));
    EXPECT_EQ(settings_map().at("accountToken"), "from-the-file");
}

}  // namespace
}  // namespace vantrel
