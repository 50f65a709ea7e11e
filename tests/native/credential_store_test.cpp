// The account token in the desktop's credential store. These tests run only
// inside with_keyring.sh: a private session bus with an unlocked keyring.
#include "account_commands.h"
#include "account_home.h"
#include "keyring_items.h"
#include "snapshot_commands.h"
#include "snapshot_file.h"
#include "temp_folder.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

using corvane::UnlockPrompt;
using testing::key_only_schema;
using testing::run_command;

// Locks the default collection the way a screen lock would, without a prompt.
void lock_default_collection() {
    // The calls are synchronous and the objects they return are owned here, so each reference is
    // dropped by hand at the end.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    // A failed ASSERT in a void helper returns from the helper alone; the failure is recorded but
    // the calling test carries on.
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    // The list borrows the collection. g_list_free frees the list nodes and not what they point
    // to, so the collection needs its own unref below.
    GList* objects = g_list_append(nullptr, collection);
    GError* error = nullptr;
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    // Checked last, so the references are already released if a failure returns here. The streamed
    // message is evaluated on failure only, so a null error is not dereferenced.
    ASSERT_EQ(error, nullptr) << error->message;
}

// Keeps a token the way builds did before tokens were scoped.
void keep_unscoped_token(const char* token) {
    GError* error = nullptr;
    // The attributes are name and value pairs closed by nullptr. No site is among them, which is
    // why token_items() reports such an item as "unscoped" followed by the token.
    secret_password_store_sync(&key_only_schema(), SECRET_COLLECTION_DEFAULT, "old token", token, nullptr, &error, "key", "accountToken", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
}

// The token items of the application: each item's site (or "unscoped") and secret.
std::vector<std::string> token_items() {
    std::vector<std::string> found;
    for (const testing::KeyringItem& item : testing::token_items_in_keyring()) {
        found.push_back(item.site.value_or("unscoped") + " " + item.secret.value_or("?"));
    }
    // Sorted so that tests can compare the whole list without relying on the order in which the
    // keyring returns its items.
    std::sort(found.begin(), found.end());
    return found;
}

// Removes every token item, scoped or not, so that each test starts empty.
void clear_token_items() {
    // The search names the key attribute and no site, so a site on an item does not keep it from
    // matching.
    secret_password_clear_sync(&key_only_schema(), nullptr, nullptr, "key", "accountToken", nullptr);
}

// Fixture for tests that share one real keyring. The keyring outlives each fixture object, so
// token items are cleared on both construction and destruction; otherwise a token from one test
// could be found by the next.
class CredentialStore : public testing::AccountHomeTest {
protected:
    CredentialStore() {
        clear_token_items();
        add_account_commands(table_, account_);
    }
    ~CredentialStore() override { clear_token_items(); }

    std::filesystem::path settings_path() const { return temp_.path() / "app.pellory.list" / "settings.json"; }
    // Parses the file itself instead of asking settings_, so assertions see what is really on
    // disk, including keys that should have gone.
    Json settings_map() const {
        std::ifstream in(settings_path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return Json::parse(text.str());
    }
    static std::string stored_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Asks credentials_ directly instead of going through account_. The scope is computed from the
    // settings at each call, so changing accountSite or listApiBase also changes which item this
    // looks for.
    std::optional<std::string> stored() const { return credentials_.lookup(account_.scope(settings_.read()), UnlockPrompt::never).token; }
};

TEST_F(CredentialStore, SignInKeepsTheTokenOutOfTheFileAndSignOutRemovesIt) {
    ASSERT_TRUE(credentials_.available()) << "run through with_keyring.sh";
    testing::DevService service({"--seed", "demo", "--auto-approve", "alex@example.com"});
    // Set before the exchange because the site is part of the scope: a token kept under one site
    // is not found after the site changes.
    ASSERT_TRUE(settings_.set("accountSite", service.address()));

    const auto key = testing::make_proof_key();
    // A command with nothing to report replies with JSON null, so the text "null" here means
    // success.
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
    // The whole map is compared, so any account entry left behind by signing out fails the test,
    // not just a leftover token.
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address()}}));
}

TEST_F(CredentialStore, WhoAmIAnswered401ForgetsTheStoredToken) {
    testing::DevService service({"--seed", "demo"});
    ASSERT_TRUE(settings_.set("accountSite", service.address()));
    ASSERT_TRUE(settings_.set("accountState", Json{{"name", "Alex"}}));
    ASSERT_TRUE(account_.keep_token("no-longer-valid"));
    ASSERT_EQ(stored(), "no-longer-valid");

    // Runs before account_whoami on purpose. A 401 here must leave the token alone, and that could
    // not be seen once account_whoami had removed it.
    auto destinations = run("account_destinations");
    // The 401 is not a command error: the call succeeds and carries the HTTP status in its reply.
    ASSERT_TRUE(destinations);
    EXPECT_EQ(destinations->at("status"), 401);
    EXPECT_EQ(stored(), "no-longer-valid");

    auto whoami = run("account_whoami");
    ASSERT_TRUE(whoami) << whoami.error();
    EXPECT_EQ(whoami->at("status"), 401);
    EXPECT_FALSE(stored());
    // The accountState set above is gone along with the token, while the chosen site stays.
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address()}}));
}

TEST_F(CredentialStore, ATokenLeftInTheSettingsFileMovesIntoTheStore) {
    ASSERT_TRUE(settings_.set("accountToken", "from-the-file"));
    ASSERT_TRUE(settings_.set("uiTheme", "dark"));
    // This call has to come before stored(): asking about the account is what moves the token, and
    // stored() looks in the store alone.
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    EXPECT_EQ(stored(), "from-the-file");
    // Only the token entry leaves the file; the unrelated uiTheme shows that the rest is kept.
    EXPECT_EQ(settings_map(), (Json{{"uiTheme", "dark"}}));
}

TEST_F(CredentialStore, ALockedStoreIsStillSignedInKeepsTheSnapshotAndNeverSendsTheTokenToTheFile) {
    add_snapshot_commands(table_, account_);
    ASSERT_TRUE(account_.keep_token("kept-in-the-store"));
    // The tag is fetched while the store is still unlocked, since the write below has to present
    // it and a locked store yields null instead.
    auto tag = run("list_cache_tag");
    ASSERT_TRUE(tag && tag->is_string());
    ASSERT_TRUE(run("list_cache_write", {{"text", "the offline copy"}, {"tag", *tag}}));
    auto snapshot = snapshot_path(settings_);
    ASSERT_TRUE(snapshot);
    // Locked only after the token and the snapshot are in place, because both need an open store
    // to be set up.
    lock_default_collection();

    // What the window sees while the store stays locked: still signed in, no
    // tag and no offline copy, and the copy kept on disk for the unlock.
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    // Signed in and having a token are separate answers here: a locked store still counts as
    // signed in although its token cannot be read.
    EXPECT_FALSE(account_.token(UnlockPrompt::never));
    EXPECT_EQ(run("list_cache_tag")->dump(), "null");
    EXPECT_EQ(run("list_cache_read")->dump(), "null");
    EXPECT_TRUE(std::filesystem::exists(*snapshot));
    EXPECT_EQ(stored_text(*snapshot).find("the offline copy") != std::string::npos, true);

    // A token left in the file stays usable there while the store cannot take it.
    ASSERT_TRUE(settings_.set("accountToken", "from-the-file"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), "from-the-file");
    EXPECT_EQ(settings_map().at("accountToken"), "from-the-file");

    // No one can answer the unlock prompt here, so keeping a new token fails, and the file does not take it instead.
    EXPECT_FALSE(account_.keep_token("new-token"));
    EXPECT_EQ(settings_map().at("accountToken"), "from-the-file");
}

TEST_F(CredentialStore, ATokenIsFoundOnlyForTheSiteServiceAndSettingsFolderItWasKeptFor) {
    ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9"));
    ASSERT_TRUE(settings_.set("listApiBase", "http://127.0.0.1:9/api"));
    ASSERT_TRUE(account_.keep_token("issued-by-the-local-site"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), "issued-by-the-local-site");

    // The first two rows each change one address and keep the other, so site and service are each
    // shown to matter alone. The last row sets both to null, which selects the defaults.
    const struct {
        const char* name;
        Json site, service;
    } elsewhere[] = {
        {"another account site", "https://account.example.com", "http://127.0.0.1:9/api"},
        {"another list service", "http://127.0.0.1:9", "https://list.example.com/api"},
        {"the default site and service", nullptr, nullptr},
    };
    for (const auto& place : elsewhere) {
        ASSERT_TRUE(settings_.set("accountSite", place.site));
        ASSERT_TRUE(settings_.set("listApiBase", place.service));
        EXPECT_EQ(account_.token(UnlockPrompt::never), std::nullopt) << place.name;
        EXPECT_EQ(run("account_signed_in")->dump(), "false") << place.name;
    }

    // The same address written differently is the same service.
    ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9/"));
    ASSERT_TRUE(settings_.set("listApiBase", "http://127.0.0.1:9/api/"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), "issued-by-the-local-site");

    // Another settings folder with the same addresses is another configuration.
    testing::TempFolder other;
    testing::ScopedEnv other_config("XDG_CONFIG_HOME", other.path().string());
    // The new folder does not have the earlier settings, so the same addresses are written again;
    // the folder is then the one difference left.
    ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9"));
    ASSERT_TRUE(settings_.set("listApiBase", "http://127.0.0.1:9/api"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), std::nullopt);
    // The item is still in the keyring, so the lookup above came back empty because of its scope
    // and not because the token was lost.
    EXPECT_EQ(token_items(), std::vector<std::string>{"http://127.0.0.1:9 issued-by-the-local-site"});
}

// The user's own configuration: the settings folder in the home folder's .config.
class UsersOwnCredentialStore : public CredentialStore {
protected:
    // These members are initialised after the base class, so temp_ already exists, and they are
    // destroyed before it. The two variables agree: the configuration folder is .config inside the
    // home folder.
    testing::ScopedEnv home_{"HOME", temp_.path().string()};
    testing::ScopedEnv own_config_{"XDG_CONFIG_HOME", (temp_.path() / ".config").string()};
};

TEST_F(UsersOwnCredentialStore, AnUnscopedTokenMovesIntoTheUsersOwnScopeOnceAndSignOutForgetsIt) {
    keep_unscoped_token("kept-by-an-older-build");
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    // A single entry shows a move and not a copy: the unscoped item is gone and the same secret
    // sits under the default site.
    EXPECT_EQ(token_items(), std::vector<std::string>{"https://account.pellory.app kept-by-an-older-build"});
    EXPECT_EQ(account_.token(UnlockPrompt::never), "kept-by-an-older-build");

    ASSERT_EQ(run("account_sign_out")->dump(), "null");
    EXPECT_EQ(token_items(), std::vector<std::string>{});
    keep_unscoped_token("left-behind");
    // Called without reading the token first, so the item is still unscoped at this point and
    // forget() has to remove it in that form.
    ASSERT_TRUE(account_.forget());
    EXPECT_EQ(token_items(), std::vector<std::string>{}) << "an unscoped token would move in again at the next read";
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
}

TEST_F(CredentialStore, AnotherConfigurationNeitherReadsNorTouchesAnUnscopedToken) {
    // As a development run with its own settings folder and service sees the user's old token.
    ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9"));
    keep_unscoped_token("the-users-real-token");
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
    ASSERT_TRUE(account_.keep_token("development-token"));
    ASSERT_TRUE(account_.forget());
    // The comparison covers both directions: the development token was removed, and the unscoped
    // one survived a read, a keep and a forget from another scope.
    EXPECT_EQ(token_items(), std::vector<std::string>{"unscoped the-users-real-token"});
}

TEST_F(CredentialStore, SignOutForgetsLocallyWithinAFewSecondsWhenTheStoreDoesNotAnswer) {
    const char* daemon = std::getenv("VANTREL_KEYRING_PID");
    ASSERT_NE(daemon, nullptr) << "run through with_keyring.sh";
    const pid_t keyring = static_cast<pid_t>(std::stol(daemon));
    const std::string site = testing::refused_address();
    ASSERT_TRUE(settings_.set("accountSite", site));
    ASSERT_TRUE(settings_.set("accountState", Json{{"name", "Alex"}}));
    ASSERT_TRUE(account_.keep_token("kept-in-the-store"));
    auto snapshot = snapshot_path(settings_);
    ASSERT_TRUE(snapshot);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before signing out.
    std::ofstream(*snapshot) << "{}";

    // SIGSTOP freezes the keyring process without ending it, so requests to it get no reply
    // instead of a quick error.
    ASSERT_EQ(::kill(keyring, SIGSTOP), 0);
    const auto started = std::chrono::steady_clock::now();
    auto signed_out = run("account_sign_out");
    const auto took = std::chrono::steady_clock::now() - started;
    // Resumed before anything is asserted about the result. A failed ASSERT returns from the test,
    // and a keyring still stopped would then hold up the fixture's clean-up and later tests.
    ASSERT_EQ(::kill(keyring, SIGCONT), 0);

    ASSERT_TRUE(signed_out) << signed_out.error();
    EXPECT_LT(took, std::chrono::seconds(2)) << "nothing waits for a store that does not answer";
    EXPECT_EQ(settings_map(), (Json{{"accountSite", site}}));
    EXPECT_FALSE(std::filesystem::exists(*snapshot));
    // Once the store answers again, the token it kept is cleared as well.
    for (int i = 0; i < 100 && stored(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored());
}

}  // namespace
}  // namespace vantrel
