// The account token in the desktop's credential store. These tests run only
// inside with_keyring.sh: a private session bus with an unlocked keyring.
#include "account_commands.h"
#include "account_home.h"
#include "bus_child.h"
#include "keyring_items.h"
#include "list_request_command.h"
#include "process.h"
#include "service_context.h"
#include "snapshot_commands.h"
#include "snapshot_file.h"
#include "temp_folder.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>

namespace vantrel {
namespace {

using corvane::UnlockPrompt;
using testing::key_only_schema;
using testing::lock_default_collection;
using testing::run_command;

// The session's keyring daemon, stopped as one that no longer answers its
// callers (a hung daemon, a machine being suspended) until continued.
class StoppedKeyring {
public:
    // Throws before any signal is sent when the variable is missing. A constructor that throws
    // runs no destructor, so neither kill() is ever called with the initial pid_ of -1, which
    // would signal every process this user may signal.
    StoppedKeyring() {
        const char* daemon = std::getenv("VANTREL_KEYRING_PID");
        if (!daemon) throw std::runtime_error("run through with_keyring.sh");
        pid_ = static_cast<pid_t>(std::stol(daemon));
        ::kill(pid_, SIGSTOP);
    }
    // Also runs when a failed ASSERT leaves the test early. The fixture's destructor clears the
    // keyring after the test's locals are gone, so the daemon must be running again by then.
    ~StoppedKeyring() { resume(); }
    // A copy would send its own SIGCONT when it ended and wake the daemon while the first object
    // still counts on it being stopped.
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;
    // May be called more than once: SIGCONT leaves a running process as it is, so a test can
    // resume early and the destructor can repeat it.
    void resume() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_ = -1;
};

// Keeps a token the way builds did before tokens were scoped.
void keep_unscoped_token(const char* token) {
    GError* error = nullptr;
    // The key is the only attribute given, so the item has no site and token_items() lists it as
    // "unscoped". The null after the value ends libsecret's attribute list.
    secret_password_store_sync(&key_only_schema(), SECRET_COLLECTION_DEFAULT, "old token", token, nullptr, &error, "key", "accountToken", nullptr);
    // The message is streamed only on failure, so a null error is not dereferenced. A failed
    // ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(error, nullptr) << error->message;
}

// The token items of the application: each item's site (or "unscoped") and secret.
std::vector<std::string> token_items() {
    std::vector<std::string> found;
    for (const testing::KeyringItem& item : testing::token_items_in_keyring()) {
        found.push_back(item.site.value_or("unscoped") + " " + item.secret.value_or("?"));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Removes every token item, scoped or not, so that each test starts empty.
void clear_token_items() {
    // Matching is by the attributes given, so naming only the key also finds items that carry a
    // site as well. The result and error are ignored, since finding nothing to remove is normal
    // here.
    secret_password_clear_sync(&key_only_schema(), nullptr, nullptr, "key", "accountToken", nullptr);
}

// The keyring is shared by every test in the session, unlike the temporary settings folder, so the
// fixture empties it both before and after each test. Only the account commands are registered
// here; a test that runs list_cache_* or list_request adds those itself.
class CredentialStore : public testing::AccountHomeTest {
protected:
    CredentialStore() {
        clear_token_items();
        add_account_commands(table_, account_);
    }
    ~CredentialStore() override { clear_token_items(); }

    // Holds while the configuration folder is temp_ itself. Tests that point XDG_CONFIG_HOME
    // elsewhere write their settings to another place, so settings_map() does not show those.
    std::filesystem::path settings_path() const { return temp_.path() / "app.pellory.list" / "settings.json"; }
    // Reads the file from disk instead of asking settings_, so a test sees what was really
    // written. A missing file gives empty text, which is not valid JSON.
    Json settings_map() const {
        std::ifstream in(settings_path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return Json::parse(text.str());
    }
    // A missing file reads as an empty string here, so check that the file exists separately when
    // that matters.
    static std::string stored_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Asks the credential store directly, past account_, so tests can tell what the keyring holds
    // from what the account reports. The scope is worked out from the current settings on each
    // call: changing accountSite changes which token is looked for. It raises no unlock prompt.
    std::optional<std::string> stored() const { return credentials_.lookup(account_.scope(settings_.read()), corvane::prompt_leave(UnlockPrompt::never)).token; }
    // Taken while the keyring is open, so a test can later check that the file and the tag came
    // through a locked or silent keyring unchanged.
    struct Snapshot {
        std::filesystem::path path;
        Json tag;
    };
    // Signed in with a token in the keyring and an offline copy on disk.
    Snapshot signed_in_with_a_snapshot() {
        // The token has to be kept before the tag is asked for, as there is a tag only while a
        // token can be read. The copy is then written under that tag. This function returns a
        // value, so it can use only EXPECT; callers must follow it with
        // ASSERT_FALSE(HasFailure()).
        add_snapshot_commands(table_, account_);
        EXPECT_TRUE(account_.keep_token("kept-in-the-store"));
        const auto tag = run("list_cache_tag");
        EXPECT_TRUE(tag && tag->is_string());
        const Json account_tag = tag ? Json(*tag) : Json();
        EXPECT_TRUE(run("list_cache_write", {{"text", "the offline copy"}, {"tag", account_tag}}));
        const auto path = snapshot_path(settings_);
        EXPECT_TRUE(path);
        // The fallbacks keep a failed step from dereferencing an empty result; the failure is
        // already recorded for the caller's check.
        return {path ? *path : std::filesystem::path(), account_tag};
    }
};

TEST_F(CredentialStore, SignInKeepsTheTokenOutOfTheFileAndSignOutRemovesIt) {
    ASSERT_TRUE(credentials_.available()) << "run through with_keyring.sh";
    testing::DevService service({"--seed", "demo", "--auto-approve", "alex@example.com"});
    ASSERT_TRUE(settings_.set("accountSite", service.address()));

    const auto key = testing::make_proof_key();
    // The code was approved for this same key, and the exchange presents its verifier. The command
    // answers null on success and does not hand the token back.
    ASSERT_EQ(run("account_exchange", {{"code", testing::approved_code(service.address(), key)}, {"verifier", key.verifier}})->dump(), "null");
    ASSERT_TRUE(stored());
    EXPECT_FALSE(settings_map().contains("accountToken"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), stored());
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    // Shows that the kept token is one the service accepts, not merely that something was stored.
    auto whoami = run("account_whoami");
    ASSERT_TRUE(whoami) << whoami.error();
    EXPECT_EQ(whoami->at("body").at("email"), "alex@example.com");

    ASSERT_EQ(run("account_sign_out")->dump(), "null");
    EXPECT_FALSE(stored());
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
    // Comparing the whole map catches any account key left behind. The site is configuration, so
    // it outlives the sign-out.
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address()}}));
}

TEST_F(CredentialStore, WhoAmIAnswered401ForgetsTheStoredToken) {
    testing::DevService service({"--seed", "demo"});
    ASSERT_TRUE(settings_.set("accountSite", service.address()));
    ASSERT_TRUE(settings_.set("accountState", Json{{"name", "Alex"}}));
    ASSERT_TRUE(account_.keep_token("no-longer-valid"));
    ASSERT_EQ(stored(), "no-longer-valid");

    // A 401 here is passed on as an ordinary result with its status and leaves the token alone.
    // The same status from account_whoami below removes it.
    auto destinations = run("account_destinations");
    ASSERT_TRUE(destinations);
    EXPECT_EQ(destinations->at("status"), 401);
    EXPECT_EQ(stored(), "no-longer-valid");

    auto whoami = run("account_whoami");
    ASSERT_TRUE(whoami) << whoami.error();
    EXPECT_EQ(whoami->at("status"), 401);
    EXPECT_FALSE(stored());
    // The accountState set above went together with the token.
    EXPECT_EQ(settings_map(), (Json{{"accountSite", service.address()}}));
}

TEST_F(CredentialStore, ATokenLeftInTheSettingsFileMovesIntoTheStore) {
    ASSERT_TRUE(settings_.set("accountToken", "from-the-file"));
    ASSERT_TRUE(settings_.set("uiTheme", "dark"));
    // This question is what triggers the move, so it must come before stored(), which looks only
    // in the keyring.
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    EXPECT_EQ(stored(), "from-the-file");
    EXPECT_EQ(settings_map(), (Json{{"uiTheme", "dark"}}));
}

TEST_F(CredentialStore, ALockedStoreIsStillSignedInKeepsTheSnapshotAndNeverSendsTheTokenToTheFile) {
    const auto [snapshot, tag] = signed_in_with_a_snapshot();
    ASSERT_FALSE(HasFailure());
    lock_default_collection();

    // What the window sees while the store stays locked: still signed in, no
    // tag and no offline copy, and the copy kept on disk for the unlock.
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    // Signed in and having a usable token are separate answers: the first stays true while the
    // second is empty, because a locked keyring does not show that the token is gone.
    EXPECT_FALSE(account_.token(UnlockPrompt::never));
    EXPECT_EQ(run("list_cache_tag")->dump(), "null");
    EXPECT_EQ(run("list_cache_read")->dump(), "null");
    EXPECT_TRUE(std::filesystem::exists(snapshot));
    EXPECT_EQ(stored_text(snapshot).find("the offline copy") != std::string::npos, true);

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
    // settings_ was made before this variable changed, so the test relies on the folder being
    // worked out at each use.
    testing::ScopedEnv other_config("XDG_CONFIG_HOME", other.path().string());
    // The new folder starts without these settings. Setting both again leaves the folder as the
    // only difference from the configuration that finds the token.
    ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9"));
    ASSERT_TRUE(settings_.set("listApiBase", "http://127.0.0.1:9/api"));
    EXPECT_EQ(account_.token(UnlockPrompt::never), std::nullopt);
    // The token is still in the keyring, so the empty answers above came from the scope and not
    // from a removal.
    EXPECT_EQ(token_items(), std::vector<std::string>{"http://127.0.0.1:9 issued-by-the-local-site"});
}

// The user's own configuration: the settings folder in the home folder's .config.
class UsersOwnCredentialStore : public CredentialStore {
protected:
    // Members are built after the base class, so temp_ already exists here, and they are destroyed
    // before it, so the environment is restored before the base clears the keyring.
    testing::ScopedEnv home_{"HOME", temp_.path().string()};
    testing::ScopedEnv own_config_{"XDG_CONFIG_HOME", (temp_.path() / ".config").string()};
};

TEST_F(UsersOwnCredentialStore, AnUnscopedTokenMovesIntoTheUsersOwnScopeOnceAndSignOutForgetsIt) {
    keep_unscoped_token("kept-by-an-older-build");
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    // No accountSite is set, so the item lands under the default site. A single entry also shows
    // that the unscoped original was removed and not just copied.
    EXPECT_EQ(token_items(), std::vector<std::string>{"https://account.pellory.app kept-by-an-older-build"});
    EXPECT_EQ(account_.token(UnlockPrompt::never), "kept-by-an-older-build");

    ASSERT_EQ(run("account_sign_out")->dump(), "null");
    EXPECT_EQ(token_items(), std::vector<std::string>{});
    keep_unscoped_token("left-behind");
    // Nothing has read this token yet, so forget() has to remove the unscoped item itself and
    // cannot rely on an earlier move.
    ASSERT_TRUE(account_.forget());
    EXPECT_EQ(token_items(), std::vector<std::string>{}) << "an unscoped token would move in again at the next read";
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
}

TEST_F(CredentialStore, AnotherConfigurationNeitherReadsNorTouchesAnUnscopedToken) {
    // As a development run with its own settings folder and service sees the user's old token.
    ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9"));
    keep_unscoped_token("the-users-real-token");
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
    // Keeping and forgetting a scoped token must leave the unscoped one in place, although both
    // items carry the same key attribute.
    ASSERT_TRUE(account_.keep_token("development-token"));
    ASSERT_TRUE(account_.forget());
    EXPECT_EQ(token_items(), std::vector<std::string>{"unscoped the-users-real-token"});
}

TEST_F(CredentialStore, SignOutAgainstAKeyringThatDoesNotAnswerSaysSoAndFinishesWhenItAnswers) {
    const std::string site = testing::refused_address();
    ASSERT_TRUE(settings_.set("accountSite", site));
    ASSERT_TRUE(settings_.set("accountState", Json{{"name", "Alex"}}));
    ASSERT_TRUE(account_.keep_token("kept-in-the-store"));
    auto snapshot = snapshot_path(settings_);
    ASSERT_TRUE(snapshot);
    // Only the existence of this file is checked later, so its content does not matter.
    std::ofstream(*snapshot) << "{}";

    StoppedKeyring keyring;
    const auto started = std::chrono::steady_clock::now();
    auto signed_out = run("account_sign_out");
    const auto took = std::chrono::steady_clock::now() - started;
    // The time is taken before this, so it covers only the silent keyring. The daemon must run
    // again before stored() is asked below.
    keyring.resume();

    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error(), corvane::kKeyringSilent) << "the token is still there, so the app is still signed in";
    EXPECT_LT(took, std::chrono::seconds(10)) << "a keyring that does not answer is not waited for";
    // The local half of the sign-out is done even though the command reports an error:
    // accountState and the offline copy are gone, and only the token waits for the keyring.
    EXPECT_EQ(settings_map(), (Json{{"accountSite", site}}));
    EXPECT_FALSE(std::filesystem::exists(*snapshot));
    // Once the store answers again, the removal it was sent finishes.
    for (int i = 0; i < 100 && stored(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored());
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
}

TEST_F(CredentialStore, SignOutWhileTheKeyringStaysLockedSaysSoAndKeepsTheSignIn) {
    ASSERT_TRUE(settings_.set("accountSite", testing::refused_address()));
    ASSERT_TRUE(account_.keep_token("kept-in-the-store"));
    lock_default_collection();

    // Nobody answers the unlock prompt here, as when the person dismisses it.
    auto signed_out = run("account_sign_out");
    ASSERT_FALSE(signed_out) << "signed out while the token stayed: " << signed_out->dump();
    EXPECT_EQ(signed_out.error(), corvane::kKeyringLocked);
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    // Only the number of items is compared, since a locked item can be found by its attributes
    // while its secret cannot be read.
    EXPECT_EQ(token_items().size(), 1u) << "the token is still kept, for the unlock";
}

TEST_F(CredentialStore, AKeyringThatDoesNotAnswerLeavesTheAppSignedInAndKeepsTheSnapshot) {
    const auto [snapshot, tag] = signed_in_with_a_snapshot();
    ASSERT_FALSE(HasFailure());

    StoppedKeyring keyring;
    // A window that has read the keyring before.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
    EXPECT_EQ(run("list_cache_tag")->dump(), "null");
    EXPECT_EQ(run("list_cache_read")->dump(), "null");
    // One limit covers all three calls together, so they cannot each use up a long wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "a keyring that does not answer is not waited for";
    EXPECT_TRUE(std::filesystem::exists(snapshot));
    // A window started while the keyring hangs, which has never reached it.
    const auto console = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vantrel-console";
    // A new process has no earlier reading to fall back on. printf writes one request per line,
    // and sort puts the replies in id order, whichever comes first.
    const auto fresh = testing::run_shell(
        R"(printf '%s\n' '{"id":1,"command":"account_signed_in","args":{}}' '{"id":2,"command":"list_cache_read","args":{}}' | )" +
        console.string() + " | sort");
    EXPECT_EQ(fresh.output, "{\"id\":1,\"ok\":true}\n{\"id\":2,\"ok\":null}\n");
    EXPECT_TRUE(std::filesystem::exists(snapshot));

    keyring.resume();
    // The same tag as before the pause means the offline copy still belongs to this sign-in, so
    // the next read returns it.
    EXPECT_EQ(run("list_cache_tag")->dump(), tag.dump());
    EXPECT_EQ(run("list_cache_read")->dump(), "\"the offline copy\"");
}

TEST_F(CredentialStore, ASignInByAnotherProcessChangesTheTagAtTheNextQuestion) {
    add_snapshot_commands(table_, account_);
    ASSERT_TRUE(account_.keep_token("first-account"));
    const auto first = run("list_cache_tag");
    ASSERT_TRUE(first && first->is_string());
    // The tag must stay the same while the token does, or a valid offline copy would be refused.
    EXPECT_EQ(run("list_cache_tag")->dump(), first->dump());

    // Another window of the application: a process of its own with the same settings folder.
    corvane::AccountStore elsewhere{settings_, credentials_, list_service_of};
    ASSERT_TRUE(elsewhere.keep_token("second-account"));
    const auto second = run("list_cache_tag");
    ASSERT_TRUE(second && second->is_string());
    EXPECT_NE(second->dump(), first->dump());
    ASSERT_TRUE(elsewhere.forget());
    EXPECT_EQ(run("list_cache_tag")->dump(), "null");
    EXPECT_EQ(run("account_signed_in")->dump(), "false");
}

TEST_F(CredentialStore, ALateRemovalSparesATokenASignInKeptSince) {
    ASSERT_TRUE(settings_.set("accountSite", testing::refused_address()));
    ASSERT_TRUE(account_.keep_token("signed-out-token"));
    corvane::AccountStore elsewhere{settings_, credentials_, list_service_of};
    {
        StoppedKeyring keyring;
        (void)run("account_sign_out");
        // Another window signs in again while this one's removal waits for the store.
        std::thread resume([&keyring] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            keyring.resume();
        });
        // Called while the daemon is still stopped, so it overlaps the pending removal; the other
        // thread wakes the daemon after 500 ms.
        const auto kept = elsewhere.keep_token("newer-token");
        // Must come before the ASSERT: leaving the block with the thread unjoined would end the
        // program, and the thread still uses keyring.
        resume.join();
        ASSERT_TRUE(kept) << kept.error();
    }
    // A fixed wait of 40 times 50 ms, two seconds. There is no event to poll for, because the
    // point is that a late removal does not take the newer token.
    for (int i = 0; i < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stored(), "newer-token");
    EXPECT_EQ(run("account_signed_in")->dump(), "true");
}

// Calls that may ask for the unlock, sent together while the keyring is locked
// and the desktop's prompter holds its prompt for a second before it is dismissed.
TEST_F(CredentialStore, OneUnlockPromptAtATimeAndADismissedOneSaysTheKeyringIsLocked) {
    add_list_request_commands(table_, account_);
    // The address refuses connections, so a call that got past the keyring would fail with some
    // other text and show up in the set below.
    ASSERT_TRUE(settings_.set("listApiBase", testing::refused_address() + "/api"));
    ASSERT_TRUE(account_.keep_token("kept-in-the-store"));
    lock_default_collection();
    // Found next to this source file, so the source tree must be present where the test runs.
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "held_prompter.py").string();
    testing::BusChild prompter({"/usr/bin/python3", script, "--hold", "1"},
                               temp_.path() / "prompts.txt");

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<CommandResult>> calls;
    for (int i = 0; i < 4; ++i) {
        // launch::async gives each call its own thread. Without it a call could be put off until
        // get() and the five would run one after another, not together.
        calls.push_back(std::async(std::launch::async, [this] { return run("list_request", {{"method", "GET"}, {"path", "todos/"}}); }));
    }
    calls.push_back(std::async(std::launch::async, [this] { return run("account_whoami"); }));
    // A set folds equal texts into one: five calls ending with the same error leave a single
    // entry, while one success or one different error adds a second and fails the comparison.
    std::set<std::string> texts;
    for (auto& call : calls) {
        const CommandResult result = call.get();
        texts.insert(result ? "(succeeded)" : result.error());
    }
    EXPECT_EQ(texts, std::set<std::string>{std::string(kKeyringLockedForList)});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "every call ends with the one prompt";
    const auto lines = prompter.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "prompt"), 1) << "prompts shown for calls made together";
}

// The configuration folder in use is the user's own, in the home folder's
// .config or wherever XDG_CONFIG_HOME puts it; taking the old token in reads
// no other configuration's secret.
TEST_F(CredentialStore, AnUnscopedTokenMovesIntoTheConfigurationFolderInUseAndNoOtherSecretIsRead) {
    const struct {
        const char* name;
        std::filesystem::path config;
    } layouts[] = {
        {"the home folder's .config", temp_.path() / ".config"},
        {"a folder XDG_CONFIG_HOME names", temp_.path() / "elsewhere"},
    };
    testing::ScopedEnv home("HOME", temp_.path().string());
    for (const auto& layout : layouts) {
        // Without this the second layout would start with the items the first one left.
        clear_token_items();
        testing::ScopedEnv own_config("XDG_CONFIG_HOME", layout.config.string());
        // First: the keyring would take an unscoped token kept later for a replacement of every token item.
        keep_unscoped_token("kept-by-an-older-build");
        {
            testing::TempFolder other;
            // Lasts only for this block, so the other token is kept under another folder's scope
            // and the layout's own folder is in use again for the reads below.
            testing::ScopedEnv other_config("XDG_CONFIG_HOME", other.path().string());
            corvane::SettingsFile other_settings{"app.pellory.list"};
            corvane::AccountStore other_account{other_settings, credentials_, list_service_of};
            ASSERT_TRUE(other_account.keep_token("another-configurations-token"));
        }
        std::string other_path;
        for (const testing::KeyringItem& item : testing::token_items_in_keyring()) {
            if (item.secret == "another-configurations-token") other_path = item.path;
        }
        // With an empty path the search below would look for a bare pair of quotes and match no
        // item, so the check would pass without testing anything.
        ASSERT_FALSE(other_path.empty());

        std::vector<std::string> read_paths;
        {
            // Records the calls that fetch secrets or ask for an unlock, as seen on the bus, so
            // reads made inside the library are caught too.
            testing::BusChild monitor({"/usr/bin/dbus-monitor", "--session", "type='method_call',member='GetSecrets'",
                                       "type='method_call',member='GetSecret'", "type='method_call',member='Unlock'"},
                                      temp_.path() / "monitor.txt");
            EXPECT_EQ(run("account_signed_in")->dump(), "true") << layout.name;
            EXPECT_EQ(account_.token(UnlockPrompt::never), "kept-by-an-older-build") << layout.name;
            // The monitor is a separate process, so its last lines may arrive a little after the
            // calls have returned.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (const std::string& line : monitor.lines()) {
                if (line.find("object path \"/org/freedesktop/secrets/collection/") != std::string::npos) read_paths.push_back(line);
            }
        }
        for (const std::string& line : read_paths) {
            // The quotes are part of the search so that only a whole path matches: a path ending
            // in /1 is not found in a line naming /12.
            EXPECT_EQ(line.find("\"" + other_path + "\""), std::string::npos) << layout.name << ": read " << line;
        }
        // Both items show the same default site and differ only in their settings folder, so they
        // stay separate. No "unscoped" entry remains, and the other configuration's token is
        // untouched.
        EXPECT_EQ(token_items(), (std::vector<std::string>{"https://account.pellory.app another-configurations-token",
                                                           "https://account.pellory.app kept-by-an-older-build"}))
            << layout.name;
    }
}

}  // namespace
}  // namespace vantrel
