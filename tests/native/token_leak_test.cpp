// Where the account token may go. A real browser sign-in through the console
// against the development service, then every command of the console's
// listing with plausible arguments; the token, raw, percent-encoded or in
// base64, must show in no reply, in nothing the console wrote to standard
// error, and in no file of the temporary home but its own home: the keyring
// (run inside with_keyring.sh) or, without one, the settings file.
#include "account_test_support.h"
#include "console_process.h"
#include "keyring_items.h"
#include "temp_folder.h"

#include <curl/curl.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <set>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleProcess;

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The token as it could show: as it is, percent-encoded (reserved bytes or
// every byte, either case), and in base64 or its URL-safe form at each of
// the three alignments it could have inside a longer encoded text.
std::set<std::string> token_forms(const std::string& token) {
    std::set<std::string> forms{token};
    if (char* escaped = curl_easy_escape(nullptr, token.data(), static_cast<int>(token.size()))) {
        forms.insert(escaped);
        curl_free(escaped);
    }
    for (const char* format : {"%%%02X", "%%%02x"}) {
        std::string every;
        for (const unsigned char byte : token) {
            char part[4];
            std::snprintf(part, sizeof part, format, byte);
            every += part;
        }
        forms.insert(every);
    }
    for (std::size_t offset = 0; offset < 3; ++offset) {
        const std::string encoded = base64(std::string(offset, '\0') + token);
        // Only the groups made of the token's bytes alone are the same wherever it sits.
        const std::size_t first = offset == 0 ? 0 : 4;
        const std::size_t last = 4 * ((offset + token.size()) / 3);
        std::string core = encoded.substr(first, last - first);
        forms.insert(core);
        for (char& c : core) c = c == '+' ? '-' : c == '/' ? '_' : c;
        forms.insert(core);
    }
    return forms;
}

// The first form of the token found in the text, if any.
std::optional<std::string> shows_token(const std::string& text, const std::set<std::string>& forms) {
    for (const std::string& form : forms) {
        if (text.find(form) != std::string::npos) return form;
    }
    return std::nullopt;
}

// Every regular file under `folder` that shows the token, but those under `except`.
std::vector<std::string> files_showing(const fs::path& folder, const std::set<std::string>& forms, const std::vector<fs::path>& except = {}) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path path = entry->path();
        if (std::find(except.begin(), except.end(), path) != except.end()) {
            entry.disable_recursion_pending();
            continue;
        }
        if (!entry->is_regular_file(error) || entry->is_symlink(error)) continue;
        if (auto form = shows_token(testing::file_text(path), forms)) found.push_back(path.string() + " (as " + *form + ")");
    }
    return found;
}

// The tokens the keyring holds for the app, whatever their scope.
std::vector<std::string> keyring_tokens() {
    std::vector<std::string> tokens;
    for (const testing::KeyringItem& item : testing::token_items_in_keyring()) {
        if (item.secret) tokens.push_back(*item.secret);
    }
    return tokens;
}

std::string percent_encoded(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

class TokenLeak : public ::testing::Test {
protected:
    TokenLeak() {
        // The browser: follows the sign-in page's redirects back to the console's loopback listener.
        fs::create_directories(home_.path() / "bin");
        const fs::path launcher = home_.path() / "bin" / "xdg-open";
        std::ofstream(launcher) << "#!/bin/sh\n"
                                   "case \"$1\" in\n"
                                   "http://127.0.0.1:*) exec curl --silent --location --max-time 30 --output /dev/null \"$1\" ;;\n"
                                   "esac\n";
        ::chmod(launcher.c_str(), 0755);
        fs::create_directories(folder());
        std::ofstream(folder() / "settings.json") << Json{{"accountSite", service_.address()}, {"listApiBase", service_.address() + "/api"}}.dump(2);
        std::ofstream(home_.path() / "upload.txt") << "an attachment\n";
        fs::create_directories(home_.path() / "saves");
    }

    fs::path folder() const { return home_.path() / "config" / "app.pellory.list"; }
    fs::path settings_file() const { return folder() / "settings.json"; }

    // The files under the temporary home, and under the folders of `others_`, that show the token, but `allowed`.
    std::vector<std::string> leaks(std::vector<fs::path> allowed) const {
        std::vector<std::string> found = files_showing(home_.path(), forms_, allowed);
        for (const auto& [folder, except] : others_) {
            allowed.insert(allowed.end(), except.begin(), except.end());
            for (std::string& file : files_showing(folder, forms_, allowed)) found.push_back(std::move(file));
        }
        return found;
    }

    // Signs in through the console as a person would, then calls every listed command.
    void sign_in_and_call_everything(const std::optional<std::string>& bus, const std::function<std::string()>& read_token);

    std::optional<Json> call(ConsoleProcess& console, const std::string& command, const Json& args = Json::object()) {
        called_.insert(command);
        auto reply = console.call(command, args, std::chrono::seconds(90));
        EXPECT_TRUE(reply) << command << " was not answered";
        return reply;
    }

    testing::TempFolder home_;
    testing::DevService service_{{"--seed", "demo", "--auto-approve", "alex@example.com"}};
    std::set<std::string> called_;
    std::string token_;
    std::set<std::string> forms_;
    // Files where the token lives while signed in: not leaks.
    std::vector<fs::path> homes_;
    // Other folders the test's processes write to, each with what is allowed to hold the token there.
    std::vector<std::pair<fs::path, std::vector<fs::path>>> others_;
};

void TokenLeak::sign_in_and_call_everything(const std::optional<std::string>& bus, const std::function<std::string()>& read_token) {
    const std::vector<testing::ListedCommand> commands = testing::listed_commands();
    ASSERT_FALSE(commands.empty()) << "the console lists no commands";
    ASSERT_FALSE(service_.address().empty()) << "the development service did not start";
    testing::ConsoleOptions options;
    options.args = {"--answer-open", (home_.path() / "upload.txt").string(), "--answer-save", (home_.path() / "saves").string() + "/"};
    options.env = testing::confined_env(home_.path(), bus);
    options.errors = home_.path() / "console-errors";
    ConsoleProcess console(options);

    // The sign-in, through the launcher as the browser.
    const auto port = call(console, "begin_sign_in");
    ASSERT_TRUE(port && port->at("ok").is_number_integer()) << port->dump();
    const testing::ProofKey key = testing::make_proof_key();
    const std::string state = "leak-check-state";
    const std::string redirect = "http://127.0.0.1:" + std::to_string(port->at("ok").get<int>()) + "/callback";
    const std::string authorize = service_.address() + "/account/authorize/?redirect=" + percent_encoded(redirect) +
                                  "&device=" + percent_encoded("List on Linux") + "&app=list&challenge=" + key.challenge + "&state=" + state;
    const auto opened = call(console, "open_in_browser", {{"url", authorize}});
    ASSERT_TRUE(opened && opened->contains("ok")) << opened->dump();
    const auto callback = call(console, "await_sign_in");
    ASSERT_TRUE(callback && callback->contains("ok")) << callback->dump();
    ASSERT_EQ(callback->at("ok").at("state"), state);
    const std::string code = callback->at("ok").at("code");
    const auto exchanged = call(console, "account_exchange", {{"code", code}, {"verifier", key.verifier}});
    ASSERT_TRUE(exchanged && exchanged->contains("ok")) << exchanged->dump();
    ASSERT_EQ(call(console, "account_signed_in")->at("ok"), true);

    token_ = read_token();
    ASSERT_GE(token_.size(), 16u) << "no token was kept where it belongs";
    forms_ = token_forms(token_);

    // What the page asks for while signed in, each call using what the one before answered.
    call(console, "about_info");
    std::set<std::string> keys{"accountToken", "accountSite", "accountState", "accountName", "accountCache",
                               "listApiBase", "uiTheme",     "titlebar",     "viewPrefs"};
    const Json stored = Json::parse(testing::file_text(settings_file()), nullptr, false);
    if (stored.is_object()) {
        for (const auto& [name, value] : stored.items()) keys.insert(name);
    }
    for (const std::string& name : keys) call(console, "get_setting", {{"key", name}});
    call(console, "set_setting", {{"key", "uiTheme"}, {"value", "dark"}});
    call(console, "set_setting", {{"key", "accountState"}, {"value", {{"name", "Alex"}}}});
    call(console, "open_in_browser", {{"url", service_.address() + "/"}});
    call(console, "cancel_sign_in");
    call(console, "account_exchange", {{"code", code}, {"verifier", key.verifier}});
    call(console, "account_whoami");
    call(console, "account_destinations");
    const auto todos = call(console, "list_request", {{"method", "GET"}, {"path", "todos/"}});
    ASSERT_TRUE(todos && todos->contains("ok")) << todos->dump().substr(0, 300);
    const Json first_todo = todos->at("ok").at("body").at("results").at(0).at("id");
    const auto me = call(console, "list_request", {{"method", "GET"}, {"path", "auth/me/"}});
    ASSERT_TRUE(me && me->contains("ok"));
    const Json etag = me->at("ok").value("etag", Json(nullptr));
    call(console, "list_request", {{"method", "GET"}, {"path", "auth/me/"}, {"ifNoneMatch", etag.is_string() ? etag : Json("\"x\"")}});
    call(console, "list_request", {{"method", "POST"}, {"path", "todos/"}, {"body", {{"title", "Leak check"}}}});
    call(console, "list_request", {{"method", "GET"}, {"path", "no-such-route/"}});
    call(console, "list_request", {{"method", "GET"}, {"path", "../outside"}});
    const auto tag = call(console, "list_cache_tag");
    ASSERT_TRUE(tag && tag->at("ok").is_string());
    call(console, "list_cache_write", {{"text", "{\"format\":1}"}, {"tag", tag->at("ok")}});
    call(console, "list_cache_read");
    const auto uploaded = call(console, "list_attachment_upload", {{"todoId", first_todo}});
    ASSERT_TRUE(uploaded && uploaded->contains("ok")) << uploaded->dump();
    const Json attachment = uploaded->at("ok").at("body").value("id", Json(1));
    call(console, "list_attachment_download", {{"attachmentId", attachment}, {"name", "downloaded.txt"}});
    call(console, "save_text_file", {{"suggestedName", "export.csv"}, {"contents", "a,b\n"}});
    call(console, "list_notify", {{"title", "Leak check"}, {"body", "Due today"}});

    // The files while signed in: the token only where it lives.
    for (const std::string& file : leaks(homes_)) ADD_FAILURE() << "signed in, the token is in " << file;
    for (const fs::path& file : homes_) {
        EXPECT_TRUE(shows_token(testing::file_text(file), forms_)) << file << " is meant to hold the token";
    }

    // Whatever else the console lists, with values of the declared kinds; signing out comes last.
    for (const testing::ListedCommand& command : commands) {
        if (called_.contains(command.name) || command.name == "account_sign_out") continue;
        Json args = Json::object();
        for (const auto& [name, kind] : command.args) {
            if (kind == "number") args[name] = 1;
            else if (kind == "text" || kind == "optional_text") args[name] = "leak check";
            else args[name] = 1;
        }
        call(console, command.name, args);
    }
    const auto signed_out = call(console, "account_sign_out");
    ASSERT_TRUE(signed_out && signed_out->contains("ok")) << signed_out->dump();
    EXPECT_EQ(call(console, "account_signed_in")->at("ok"), false);
    EXPECT_EQ(console.wait_exit(), 0);

    for (const testing::ListedCommand& command : commands) EXPECT_TRUE(called_.contains(command.name)) << command.name << " was never called";
    if (auto form = shows_token(console.output(), forms_)) ADD_FAILURE() << "a reply shows the token (as " << *form << ")";
    if (auto form = shows_token(testing::file_text(options.errors), forms_)) ADD_FAILURE() << "the console's standard error shows the token (as " << *form << ")";
    for (const std::string& file : leaks({})) ADD_FAILURE() << "signed out, the token is still in " << file;
}

TEST_F(TokenLeak, WithoutAKeyringTheSettingsFileIsTheTokensOnlyHome) {
    homes_ = {settings_file()};
    sign_in_and_call_everything(std::nullopt, [this] {
        return Json::parse(testing::file_text(settings_file()), nullptr, false).value("accountToken", std::string());
    });
}

TEST_F(TokenLeak, WithAKeyringTheTokenIsKeptThereAndNowhereElse) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* keyring_home = std::getenv("HOME");
    const char* keyring_data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(bus && keyring_home && keyring_data && std::getenv("VANTREL_KEYRING_PID")) << "run through with_keyring.sh";
    // The keyring daemon's home too, but for the keyring files themselves.
    others_ = {{keyring_home, {fs::path(keyring_data) / "keyrings"}}};
    sign_in_and_call_everything(bus, [] {
        const std::vector<std::string> kept = keyring_tokens();
        return kept.size() == 1 ? kept.front() : std::string();
    });
    EXPECT_TRUE(keyring_tokens().empty()) << "signing out leaves the token in the keyring";
}

}  // namespace
}  // namespace vantrel
