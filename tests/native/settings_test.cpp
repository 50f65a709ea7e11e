#include "temp_folder.h"

#include <corvane/browser.h>
#include <corvane/settings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

using vantrel::testing::ScopedEnv;
using vantrel::testing::TempFolder;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class Settings : public ::testing::Test {
protected:
    TempFolder home_;
    ScopedEnv config_{"XDG_CONFIG_HOME", (home_.path() / "config").string()};
    SettingsFile settings_{"app.test.list"};
    std::filesystem::path folder_ = home_.path() / "config" / "app.test.list";
    std::filesystem::path file_ = folder_ / "settings.json";
};

TEST(SettingKeys, WindowRules) {
    const std::string key67 = "ui." + std::string(64, 'a');
    const std::string key68 = "ui." + std::string(65, 'a');
    struct Case {
        std::string key;
        bool readable;
        bool writable;
    } cases[] = {
        {"uiTheme", true, true},        {"titlebar", true, true},      {"viewPrefs", true, true},
        {"accountName", true, true},    {"accountState", true, true},  {"accountCache", true, true},
        {"accountSite", true, false},   {"accountToken", false, false}, {"listApiBase", false, false},
        {"ui.list.view", true, true},   {"ui.a-b_c.9", true, true},    {key67, true, true},
        {key68, false, false},          {"ui.", false, false},         {"UI.list.view", false, false},
        {"ui.list view", false, false}, {"ui.list/view", false, false}, {"ui.lïst", false, false},
        {"uitheme", false, false},      {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_may_read(c.key), c.readable) << c.key;
        EXPECT_EQ(window_may_write(c.key), c.writable) << c.key;
    }
}

TEST_F(Settings, FirstWriteMakesAPrivateFolderAndAThreeLineFile) {
    ASSERT_TRUE(settings_.set("ui.list.view", "week"));
    EXPECT_EQ(read_text(file_), "{\n  \"ui.list.view\": \"week\"\n}");
    EXPECT_EQ(mode_of(folder_), 0700u);
    EXPECT_EQ(mode_of(file_), 0600u);
}

TEST_F(Settings, FileFormatSortsKeysAndIndentsNestedValues) {
    ASSERT_TRUE(settings_.set("uiTheme", "dark"));
    ASSERT_TRUE(settings_.set("accountState", nlohmann::json::parse(R"({"b":[1,{"c":null}],"a":{},"e":[]})")));
    ASSERT_TRUE(settings_.set("Zed", "ünïcode \"quoted\"\n"));
    EXPECT_EQ(read_text(file_),
              "{\n"
              "  \"Zed\": \"ünïcode \\\"quoted\\\"\\n\",\n"
              "  \"accountState\": {\n"
              "    \"a\": {},\n"
              "    \"b\": [\n"
              "      1,\n"
              "      {\n"
              "        \"c\": null\n"
              "      }\n"
              "    ],\n"
              "    \"e\": []\n"
              "  },\n"
              "  \"uiTheme\": \"dark\"\n"
              "}");
}

TEST_F(Settings, NullRemovesAndRemoveTakesSeveralKeys) {
    ASSERT_TRUE(settings_.set("a", 1));
    ASSERT_TRUE(settings_.set("b", 2));
    ASSERT_TRUE(settings_.set("c", 3));
    ASSERT_TRUE(settings_.set("a", nullptr));
    EXPECT_EQ(settings_.read(), nlohmann::json::parse(R"({"b":2,"c":3})"));
    ASSERT_TRUE(settings_.remove({"b", "c", "missing"}));
    EXPECT_EQ(read_text(file_), "{}");
}

TEST_F(Settings, UnusableFilesReadAsEmptyAndAreReplaced) {
    for (const char* broken : {"[1,2]", "{\"a\":", "\xff\xfe{}", "\"text\"", ""}) {
        std::filesystem::create_directories(folder_);
        write_text(file_, broken);
        EXPECT_EQ(settings_.read(), nlohmann::json::object()) << broken;
        ASSERT_TRUE(settings_.set("uiTheme", "light"));
        EXPECT_EQ(read_text(file_), "{\n  \"uiTheme\": \"light\"\n}") << broken;
        std::filesystem::remove(file_);
    }
}

TEST_F(Settings, ConcurrentWritesOfDifferentKeysAreAllKept) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 16; ++i) {
        writers.emplace_back([this, i] {
            for (int j = 0; j < 5; ++j) EXPECT_TRUE(settings_.set("ui.k" + std::to_string(i) + "-" + std::to_string(j), j));
        });
    }
    for (std::thread& writer : writers) writer.join();
    const auto map = settings_.read();
    EXPECT_EQ(map.size(), 80u);
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().filename(), "settings.json");
    }
}

TEST_F(Settings, AFailedRenameKeepsTheOldFileAndLeavesNoPartial) {
    std::filesystem::create_directories(file_ / "occupied");
    const auto written = settings_.set("uiTheme", "dark");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(file_ / "occupied"));
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

TEST_F(Settings, AnExistingFolderIsMadePrivate) {
    std::filesystem::create_directories(folder_);
    chmod(folder_.c_str(), 0755);
    ASSERT_TRUE(settings_.locate());
    EXPECT_EQ(mode_of(folder_), 0700u);
}

TEST_F(Settings, AFolderThatCannotBeMadeFailsWithTheLocationText) {
    write_text(home_.path() / "plain-file", "x");
    ScopedEnv blocked("XDG_CONFIG_HOME", (home_.path() / "plain-file" / "config").string());
    const auto found = settings_.locate();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().rfind("Failed to create app config dir: ", 0), 0u) << found.error();
    EXPECT_EQ(settings_.read(), nlohmann::json::object());
    const auto written = settings_.set("uiTheme", "dark");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), found.error());
}

TEST(OpenInBrowser, AcceptsOnlySecureAndLoopbackAddresses) {
    const std::pair<const char*, const char*> accepted[] = {
        {"https://", "https://"},
        {"https://example.org/path?q=1", "https://example.org/path?q=1"},
        {"  \thttps://example.org \n", "https://example.org"},
        {"http://127.0.0.1:4567/callback", "http://127.0.0.1:4567/callback"},
        {"http://127.0.0.1:", "http://127.0.0.1:"},
    };
    for (const auto& [given, opened] : accepted) {
        auto address = openable_address(given);
        ASSERT_TRUE(address) << given;
        EXPECT_EQ(*address, opened);
    }
    for (const char* refused : {"http://localhost:4567/", "http://127.0.0.1/", "HTTPS://example.org", "file:///etc/passwd",
                                "ftp://example.org", "javascript:alert(1)", "", "http://example.org"}) {
        auto address = openable_address(refused);
        ASSERT_FALSE(address) << refused;
        EXPECT_EQ(address.error(), "Only a secure web address can be opened");
    }
}

bool has_zombie_child() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state == 'Z') return true;
    }
    return false;
}

TEST(OpenInBrowser, StartsTheLauncherWithoutWaitingAndReapsIt) {
    TempFolder bin;
    const auto record = bin.path() / "opened";
    write_text(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + "'\n");
    chmod((bin.path() / "xdg-open").c_str(), 0755);
    ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");

    ASSERT_TRUE(open_in_browser("  https://example.org/a b  "));
    for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_text(record), "https://example.org/a b");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(has_zombie_child());
}

TEST(OpenInBrowser, ALauncherThatCannotStartIsReported) {
    TempFolder empty;
    ScopedEnv path("PATH", empty.path().string());
    const auto opened = open_in_browser("https://example.org");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Could not open the browser: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane
