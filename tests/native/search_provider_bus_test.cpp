// The desktop search as the shell meets it: the real program, started by the
// bus from its service file, asked over D-Bus. These run only inside
// with_keyring.sh: a private session bus with an unlocked keyring.
#include "keyring_items.h"
#include "search_test_support.h"
#include "service_context.h"
#include "sign_in_check.h"
#include "stored_snapshot.h"
#include "temp_folder.h"

#include <corvane/account_store.h>
#include <corvane/credential_store.h>
#include <corvane/settings.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantrel::search {
namespace {

using corvane::UnlockPrompt;
using testing::Json;
using testing::entry_with;
using vantrel::testing::lock_default_collection;
using testing::task;

constexpr const char* kProvider = "app.pellory.list.SearchProvider";
constexpr const char* kProviderPath = "/app/pellory/list/SearchProvider";
constexpr const char* kProviderInterface = "org.gnome.Shell.SearchProvider2";
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces a file in one rename, as the app writes its files.
void replace_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path.string() + ".new", std::ios::binary) << text;
    std::filesystem::rename(path.string() + ".new", path);
}

// Every token item of the application, whatever its scope, as a test leaves it.
void clear_token_items() {
    static const SecretSchema any_token = [] {
        SecretSchema made{};
        made.name = "app.pellory.list";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    secret_password_clear_sync(&any_token, nullptr, nullptr, "key", "accountToken", nullptr);
}

// Keeps a token the way builds did before tokens were scoped.
void keep_unscoped_token() {
    static const SecretSchema key_only = [] {
        SecretSchema made{};
        made.name = "app.pellory.list";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    ASSERT_TRUE(secret_password_store_sync(&key_only, SECRET_COLLECTION_DEFAULT, "old token", "unscoped", nullptr, nullptr, "key",
                                           "accountToken", nullptr));
}

bool default_collection_locked() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    // Asked afresh: the proxy's cached property may lag behind the daemon.
    GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(collection), "org.freedesktop.DBus.Properties.Get",
                                             g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_DBUS_CALL_FLAGS_NONE,
                                             -1, nullptr, nullptr);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    g_object_unref(collection);
    g_object_unref(service);
    return locked;
}

// The keyring daemon of with_keyring.sh, stopped as one that no longer answers until this goes.
class StoppedKeyring {
public:
    StoppedKeyring() : pid_(static_cast<pid_t>(std::stol(std::getenv("VANTREL_KEYRING_PID")))) { ::kill(pid_, SIGSTOP); }
    ~StoppedKeyring() { ::kill(pid_, SIGCONT); }
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;

private:
    pid_t pid_;
};

// A configuration of its own, pointed at a development site and service,
// with the app's settings file, keyring and account store over it.
class Configuration : public ::testing::Test {
protected:
    Configuration() {
        clear_token_items();
        EXPECT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9"));
        EXPECT_TRUE(settings_.set("listApiBase", "http://127.0.0.1:9/api"));
    }
    ~Configuration() override { clear_token_items(); }

    std::filesystem::path folder() const { return temp_.path() / "app.pellory.list"; }

    vantrel::testing::TempFolder temp_;
    vantrel::testing::ScopedEnv config_{"XDG_CONFIG_HOME", temp_.path().string()};
    corvane::SettingsFile settings_{"app.pellory.list"};
    corvane::CredentialStore credentials_{"app.pellory.list"};
    corvane::AccountStore account_{settings_, credentials_, list_service_of};
};

using SignInCheckOnTheBus = Configuration;

TEST_F(SignInCheckOnTheBus, AgreesWithTheAccountStoreWithoutReadingTheToken) {
    // A keyring that does not answer leaves the question open once the caller stops waiting.
    ASSERT_TRUE(account_.keep_token("kept"));
    ASSERT_EQ(check_sign_in(settings_, nullptr), SignIn::signed_in);
    {
        const StoppedKeyring stopped;
        GCancellable* cancel = g_cancellable_new();
        std::thread stopper([cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            g_cancellable_cancel(cancel);
        });
        EXPECT_EQ(check_sign_in(settings_, cancel), SignIn::unknown);
        stopper.join();
        g_object_unref(cancel);
    }

    const struct {
        const char* name;
        std::function<void()> arrange;
        bool signed_in;
    } cases[] = {
        {"nothing kept", [] {}, false},
        {"a token kept for this configuration", [&] { ASSERT_TRUE(account_.keep_token("kept")); }, true},
        {"a token kept for another site",
         [&] {
             ASSERT_TRUE(account_.keep_token("kept"));
             ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:10"));
         },
         false},
        {"a token in the settings file, on its way into the keyring", [&] { ASSERT_TRUE(settings_.set("accountToken", "in-file")); }, true},
        {"an old unscoped token, which a development configuration never takes", [] { keep_unscoped_token(); }, false},
        {"an old unscoped token, which the suite's own site and service take",
         [&] {
             keep_unscoped_token();
             ASSERT_TRUE(settings_.set("accountSite", nullptr));
             ASSERT_TRUE(settings_.set("listApiBase", nullptr));
         },
         true},
        // Last: it stays locked.
        {"a token kept for this configuration in a locked keyring",
         [&] {
             ASSERT_TRUE(account_.keep_token("kept"));
             lock_default_collection();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_token_items();
        ASSERT_TRUE(settings_.set("accountToken", nullptr));
        ASSERT_TRUE(settings_.set("accountSite", "http://127.0.0.1:9"));
        ASSERT_TRUE(settings_.set("listApiBase", "http://127.0.0.1:9/api"));
        c.arrange();
        const bool locked = default_collection_locked();
        // Asked first: the account store may move what it finds.
        const SignIn checked = check_sign_in(settings_, nullptr);
        EXPECT_EQ(default_collection_locked(), locked) << "nothing was unlocked";
        EXPECT_EQ(checked == SignIn::signed_in, c.signed_in);
        EXPECT_EQ(account_.signed_in(UnlockPrompt::never), c.signed_in);
    }
}

// The session bus as the shell uses it: calls with replies, waited for while
// this thread's main context runs, so that a service of the test's own on
// the same bus can answer the program meanwhile.
class Bus {
public:
    Bus() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
    ~Bus() { g_object_unref(bus_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    GDBusConnection* get() const { return bus_; }

    // The reply, or the error's text as the single text of a tuple "(s)" named "error".
    GVariant* call(const char* name, const char* path, const char* interface, const char* method, GVariant* parameters) {
        struct Outcome {
            GVariant* reply = nullptr;
            GError* error = nullptr;
            bool done = false;
        } outcome;
        g_dbus_connection_call(
            bus_, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &out->error);
                out->done = true;
            },
            &outcome);
        while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
        if (outcome.error) {
            ADD_FAILURE() << method << ": " << outcome.error->message;
            g_error_free(outcome.error);
            return nullptr;
        }
        return outcome.reply;
    }

    // Sets what the bus gives the programs it starts from now on.
    void set_activation_environment(const std::map<std::string, std::string>& variables) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        for (const auto& [key, value] : variables) g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment",
                               g_variant_new("(a{ss})", &builder));
        if (reply) g_variant_unref(reply);
    }

    bool has_owner(const char* name) {
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned;
    }

private:
    GDBusConnection* bus_;
};

std::vector<std::string> strings_in(GVariant* reply) {
    std::vector<std::string> texts;
    if (!reply) return texts;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* text = nullptr;
    while (g_variant_iter_next(iter, "&s", &text)) texts.emplace_back(text);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return texts;
}

GVariant* string_list(const std::vector<std::string>& texts) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : texts) g_variant_builder_add(&builder, "s", text.c_str());
    return g_variant_builder_end(&builder);
}

// The search as the shell asks it of the program that holds the provider's name.
class Shell {
public:
    explicit Shell(Bus& bus) : bus_(bus) {}

    std::vector<std::string> initial(const std::vector<std::string>& terms) {
        return strings_in(ask("GetInitialResultSet", g_variant_new("(@as)", string_list(terms))));
    }
    std::vector<std::string> narrower(const std::vector<std::string>& previous, const std::vector<std::string>& terms) {
        return strings_in(ask("GetSubsearchResultSet", g_variant_new("(@as@as)", string_list(previous), string_list(terms))));
    }
    // Each result's name, description and icon's name, in the order asked.
    std::vector<std::string> metas(const std::vector<std::string>& ids) {
        std::vector<std::string> shown;
        GVariant* reply = ask("GetResultMetas", g_variant_new("(@as)", string_list(ids)));
        if (!reply) return shown;
        GVariant* metas = g_variant_get_child_value(reply, 0);
        for (gsize i = 0; i < g_variant_n_children(metas); ++i) {
            GVariant* meta = g_variant_get_child_value(metas, i);
            const gchar* id = nullptr;
            const gchar* name = nullptr;
            const gchar* description = nullptr;
            g_variant_lookup(meta, "id", "&s", &id);
            g_variant_lookup(meta, "name", "&s", &name);
            g_variant_lookup(meta, "description", "&s", &description);
            GVariant* serialised = g_variant_lookup_value(meta, "icon", nullptr);
            GIcon* icon = serialised ? g_icon_deserialize(serialised) : nullptr;
            const gchar* icon_name = icon && G_IS_THEMED_ICON(icon) ? g_themed_icon_get_names(G_THEMED_ICON(icon))[0] : "?";
            shown.push_back(std::string(id ? id : "?") + " | " + (name ? name : "?") + " | " + (description ? description : "?") + " | " +
                            icon_name);
            if (icon) g_object_unref(icon);
            if (serialised) g_variant_unref(serialised);
            g_variant_unref(meta);
        }
        g_variant_unref(metas);
        g_variant_unref(reply);
        return shown;
    }
    void activate(const std::string& id) { done(ask("ActivateResult", g_variant_new("(s@asu)", id.c_str(), string_list({"x"}), 0u))); }
    void launch() { done(ask("LaunchSearch", g_variant_new("(@asu)", string_list({"x"}), 0u))); }

private:
    GVariant* ask(const char* method, GVariant* parameters) { return bus_.call(kProvider, kProviderPath, kProviderInterface, method, parameters); }
    static void done(GVariant* reply) {
        if (reply) g_variant_unref(reply);
    }
    Bus& bus_;
};

// The tasks of the fixture, as the demo account has them.
std::vector<Json> demo_tasks() {
    return {
        task(11, "Book meeting room for Thursday", {{"category", 1}, {"due_date", "2099-01-08"}}),
        task(12, "Book the car service", {{"category", 2}, {"due_date", "2099-01-16"}}),
        task(13, "Read the novel for book club", {{"due_date", "2099-01-14"}}),
        task(14, "Return library books", {{"category", 3}, {"due_date", "2099-01-04"}, {"completed", true}}),
        task(15, "Choose next month's book", {{"category", 40}, {"category_name", "Book club"}, {"due_date", "2099-01-11"}}),
        task(16, "Book the café table", {{"category", 40}, {"category_name", "Book club"}, {"due_date", "2099-01-09"}, {"due_time", "12:00:00"},
                                         {"completed", true}}),
        task(17, "Buy birthday present for Grandma", {{"category", 3}, {"notes", "She mentioned the gardening book."}}),
        task(18, "Pay the electricity bill", {{"category", 2}, {"due_date", "2099-01-07"}, {"due_time", "18:00:00"}}),
    };
}

Json demo_entry(std::int64_t checked_at = testing::now_ms()) {
    Json entry = entry_with(demo_tasks(), checked_at);
    entry["data"]["categories"] = Json::array({Json{{"id", 1}, {"name", "Work"}}, Json{{"id", 2}, {"name", "Home"}}, Json{{"id", 3}, {"name", "Errands"}}});
    return entry;
}

class ProviderOnTheBus : public Configuration {
protected:
    ProviderOnTheBus() { bus_.set_activation_environment({{"XDG_CONFIG_HOME", temp_.path().string()}}); }

    std::filesystem::path snapshot() const { return folder() / "list-cache.json"; }
    void write_snapshot(const Json& entry) { replace_file(snapshot(), serialise_stored_snapshot(std::string(64, 'a'), entry.dump())); }

    Bus bus_;
    Shell shell_{bus_};
};

TEST_F(ProviderOnTheBus, AnswersFromTheSnapshotOfTheSignedInConfigurationOnly) {
    ASSERT_TRUE(account_.keep_token("kept"));
    write_snapshot(demo_entry());
    ASSERT_FALSE(bus_.has_owner(kProvider));

    // Started by the bus at the first question. At most five: open tasks by their due dates, then the completed.
    const std::vector<std::string> book = shell_.initial({"book"});
    EXPECT_EQ(book, (std::vector<std::string>{"11", "15", "13", "12", "14"}));
    EXPECT_TRUE(bus_.has_owner(kProvider));
    EXPECT_EQ(shell_.metas(book), (std::vector<std::string>{
                                      "11 | Book meeting room for Thursday | Due Thu 8 Jan 2099 · Work | app.pellory.list",
                                      "15 | Choose next month's book | Due Sun 11 Jan 2099 · Book club | app.pellory.list",
                                      "13 | Read the novel for book club | Due Wed 14 Jan 2099 | app.pellory.list",
                                      "12 | Book the car service | Due Fri 16 Jan 2099 · Home | app.pellory.list",
                                      "14 | Return library books | Completed · Errands | app.pellory.list",
                                  }));
    EXPECT_EQ(shell_.metas({"18", "no such task"}),
              std::vector<std::string>{"18 | Pay the electricity bill | Due Wed 7 Jan 2099 18:00 · Home | app.pellory.list"});
    // A title that holds every term comes before a group that holds some; the notes are not searched.
    EXPECT_EQ(shell_.narrower(book, {"book", "club"}), (std::vector<std::string>{"13", "15", "16"}));
    EXPECT_EQ(shell_.initial({"CAFE"}), std::vector<std::string>{"16"});
    EXPECT_EQ(shell_.initial({"gardening"}), std::vector<std::string>{});

    // A new snapshot is read at the next question.
    Json entry = demo_entry();
    entry["data"]["todos"].push_back(task(19, "Book the piano tuner"));
    write_snapshot(entry);
    EXPECT_EQ(shell_.initial({"piano"}), std::vector<std::string>{"19"});

    // Nothing to show, and what the window would discard is left for it.
    const struct {
        const char* name;
        std::optional<std::string> text;
    } unusable[] = {
        {"a damaged snapshot", "{\"tokenTag\":\"aaaa\",\"entry\":\"{\\\"format\\\":1"},
        {"a snapshot too old to show", serialise_stored_snapshot("aaaa", demo_entry(testing::now_ms() - 31 * kDay).dump())},
        {"no snapshot", std::nullopt},
    };
    for (const auto& c : unusable) {
        if (c.text) {
            replace_file(snapshot(), *c.text);
        } else {
            std::filesystem::remove(snapshot());
        }
        EXPECT_EQ(shell_.initial({"book"}), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(shell_.metas({"11"}), std::vector<std::string>{}) << c.name;
        if (c.text) {
            EXPECT_EQ(file_text(snapshot()), *c.text) << c.name;
        }
    }

    // Signed out: the snapshot is there, and nothing of it is shown.
    write_snapshot(demo_entry());
    ASSERT_EQ(shell_.initial({"electricity"}), std::vector<std::string>{"18"});
    ASSERT_TRUE(account_.forget());
    EXPECT_EQ(shell_.initial({"electricity"}), std::vector<std::string>{});
    EXPECT_EQ(shell_.metas({"18"}), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(snapshot()));

    // Signed in again; a keyring that stops answering leaves its last answer standing, without holding the shell up.
    ASSERT_TRUE(account_.keep_token("kept-again"));
    ASSERT_EQ(shell_.initial({"electricity"}), std::vector<std::string>{"18"});
    {
        const StoppedKeyring stopped;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(shell_.initial({"electricity"}), std::vector<std::string>{"18"});
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    }
}

// A program started beside the test with `args`, stopped and reaped by its process id.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Child() { (void)stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Its exit status once ended by SIGTERM, or -1 when a signal ended it.
    int stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// What the running app answers on the bus, recorded. The app itself needs a
// display; the end-to-end tests meet the real one.
class RunningApp {
public:
    explicit RunningApp(GDBusConnection* bus) : bus_(bus) {
        static const char* const kXml = R"(<node><interface name="app.pellory.list.Window">
            <method name="OpenTask"><arg type="s" name="id" direction="in"/></method>
            <method name="Show"/></interface></node>)";
        node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                std::string call = method;
                if (g_variant_n_children(parameters) == 1) {
                    const gchar* id = nullptr;
                    g_variant_get(parameters, "(&s)", &id);
                    call += std::string(" ") + id;
                }
                static_cast<RunningApp*>(self)->calls.push_back(call);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus, "/app/pellory/list", node_->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "RequestName", g_variant_new("(su)", "app.pellory.list", 4u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ~RunningApp() {
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "ReleaseName", g_variant_new("(s)", "app.pellory.list"), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_node_info_unref(node_);
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    std::vector<std::string> calls;

private:
    GDBusConnection* bus_;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
};

TEST_F(ProviderOnTheBus, ActivatingAResultOpensItsTaskInTheRunningAppOrStartsTheApp) {
    // A copy of the program beside a stand-in for the app, which notes how it was started.
    const std::filesystem::path bin = temp_.path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(VANTREL_SEARCH_PROVIDER, bin / "vantrel-search-provider");
    const std::filesystem::path started = temp_.path() / "started";
    std::ofstream(bin / "vantrel") << "#!/bin/sh\necho \"$*\" >> '" << started.string() << "'\n";
    std::filesystem::permissions(bin / "vantrel", std::filesystem::perms::owner_all);
    Child provider({(bin / "vantrel-search-provider").string()});
    for (int i = 0; i < 200 && !bus_.has_owner(kProvider); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(bus_.has_owner(kProvider));
    ASSERT_TRUE(account_.keep_token("kept"));
    write_snapshot(demo_entry());
    ASSERT_EQ(shell_.initial({"electricity"}), std::vector<std::string>{"18"});

    {
        RunningApp app(bus_.get());
        ASSERT_TRUE(bus_.has_owner("app.pellory.list"));
        shell_.activate("42");
        shell_.launch();
        EXPECT_EQ(app.calls, (std::vector<std::string>{"OpenTask 42", "Show"}));
    }
    ASSERT_FALSE(bus_.has_owner("app.pellory.list"));
    shell_.activate("42");
    shell_.launch();
    // Each start is its own process, so the two lines may come in either order.
    std::vector<std::string> lines;
    for (int i = 0; i < 200 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::istringstream text(file_text(started));
        lines.clear();
        for (std::string line; std::getline(text, line);) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"", "--open-task=42"}));
    // Ended as the session ends it, cleanly: a sanitizer's finding would be its exit status.
    EXPECT_EQ(provider.stop(), 0);
}

}  // namespace
}  // namespace vantrel::search
