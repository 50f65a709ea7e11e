// The login entry: where it goes, what it says, how it is written and taken
// away, and the commands the Settings dialog calls through the console.
#include "autostart.h"
#include "console_process.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// An absolute configuration folder wins, even when no home is given. A relative, empty or null one
// is passed over for .config under the home folder, so "relative/config" with "/home/ann" gives
// /home/ann/.config/autostart.
TEST(AutostartEntry, LivesUnderTheConfigurationFolderXdgNamesElseTheHomeFolders) {
    struct Case {
        const char* config_home;
        const char* home;
        std::string path;
    } cases[] = {
        {"/x/config", "/home/ann", "/x/config/autostart/app.pellory.list.desktop"},
        {"relative/config", "/home/ann", "/home/ann/.config/autostart/app.pellory.list.desktop"},
        {"", "/home/ann", "/home/ann/.config/autostart/app.pellory.list.desktop"},
        {nullptr, "/home/ann", "/home/ann/.config/autostart/app.pellory.list.desktop"},
        {"/x/config", nullptr, "/x/config/autostart/app.pellory.list.desktop"},
    };
    for (const Case& c : cases) {
        const auto path = autostart_entry_path(c.config_home, c.home);
        // Stops the test before the path is dereferenced when a case yields an error instead.
        ASSERT_TRUE(path) << (c.config_home ? c.config_home : "(none)");
        EXPECT_EQ(path->string(), c.path) << (c.config_home ? c.config_home : "(none)");
    }
    // An empty home counts as no home at all, so with no configuration folder either there is
    // nothing to build a path from.
    EXPECT_EQ(autostart_entry_path(nullptr, "").error(), "No home folder is known for this user.");
}

TEST(AutostartEntry, StartsTheProgramHiddenWithItsPathQuotedAsExecLinesNeed) {
    struct Case {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/vantrel", "Exec=/usr/bin/vantrel --background"},
        {"/home/ann/my apps/vantrel", R"(Exec="/home/ann/my apps/vantrel" --background)"},
        // Inside quotes a double quote, a backtick, a dollar and a backslash are escaped; the
        // backslash then once more as the value's own escape.
        {R"(/opt/a"b`c$d\e/vantrel)", R"(Exec="/opt/a\\"b\\`c\\$d\\\\e/vantrel" --background)"},
        {"/opt/100%/vantrel", "Exec=/opt/100%%/vantrel --background"},
        {"/opt/tab\there/vantrel", R"(Exec="/opt/tab\there/vantrel" --background)"},
    };
    for (const Case& c : cases) {
        const auto text = autostart_entry_text(c.program);
        ASSERT_TRUE(text) << c.program;
        // The line feeds on both sides make the match cover a full line, so extra text before or
        // after the command fails it.
        EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
    }
    const auto text = autostart_entry_text("/usr/bin/vantrel");
    // Comparing the complete text also pins the order of the keys and the final line feed.
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Vantrel\nComment=Keeps your task reminders running from when you log in\n"
              "Exec=/usr/bin/vantrel --background\nIcon=app.pellory.list\nTerminal=false\nStartupNotify=false\n");
    // The byte 0xFF can occur nowhere in UTF-8, so this path yields an error rather than a text.
    EXPECT_EQ(autostart_entry_text("/opt/\xff/vantrel").error(), "The program's location cannot be written into a login entry.");
}

TEST(AutostartEntry, IsWrittenWholeInAFolderMadeForItAndRemovedWithoutFussWhenGone) {
    testing::TempFolder home;
    const fs::path entry = home.path() / "config" / "autostart" / "app.pellory.list.desktop";
    EXPECT_FALSE(autostart_entry_exists(entry));
    ASSERT_TRUE(add_autostart_entry(entry, "/opt/old/vantrel"));
    // Writing again with another program must replace the first entry: the text read back below
    // names only the second path.
    ASSERT_TRUE(add_autostart_entry(entry, "/usr/bin/vantrel"));
    EXPECT_TRUE(autostart_entry_exists(entry));
    EXPECT_EQ(testing::file_text(entry), *autostart_entry_text("/usr/bin/vantrel"));
    struct stat info {};
    ASSERT_EQ(::stat(entry.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits: the owner may write,
    // everyone may read, and nothing is executable.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // Nothing of the writes is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(remove_autostart_entry(entry));
    EXPECT_FALSE(autostart_entry_exists(entry));
    // Removing an entry that is already gone counts as success.
    EXPECT_TRUE(remove_autostart_entry(entry));

    // A folder that cannot be made fails with the system's words and writes nothing.
    std::ofstream(home.path() / "file") << "x";
    // "file" is a regular file, so no folder can be created beneath it.
    const auto refused = add_autostart_entry(home.path() / "file" / "autostart" / "app.pellory.list.desktop", "/usr/bin/vantrel");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("os error"), std::string::npos) << refused.error();
}

// The console's program lies beside the app's, so the entry it writes starts the app.
TEST(AutostartCommands, TurnTheEntryOnAndOffAndSayWhetherItIsThere) {
    // Declared before the console so that the folder outlives it, as locals are destroyed in
    // reverse order.
    testing::TempFolder home;
    testing::ConsoleOptions options;
    options.env = testing::confined_env(home.path());
    testing::ConsoleProcess console(options);
    const fs::path entry = home.path() / "config" / "autostart" / "app.pellory.list.desktop";
    const fs::path app = fs::path(VANTREL_CONSOLE).parent_path() / "vantrel";

    // Replies carry the number of the call, counting from 1, so a call added or moved here shifts
    // the ids expected after it.
    EXPECT_EQ(console.call("autostart_enabled"), (Json{{"id", 1}, {"ok", false}}));
    EXPECT_EQ(console.call("autostart_set", {{"enabled", true}}), (Json{{"id", 2}, {"ok", nullptr}}));
    EXPECT_EQ(console.call("autostart_enabled"), (Json{{"id", 3}, {"ok", true}}));
    EXPECT_NE(testing::file_text(entry).find("\nExec=" + app.string() + " --background\n"), std::string::npos)
        << testing::file_text(entry);
    // Text is not taken for a boolean, and the refused call leaves the existing entry in place.
    EXPECT_EQ(console.call("autostart_set", {{"enabled", "yes"}}),
              (Json{{"id", 4}, {"error", "Starting at login is either on or off."}}));
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(console.call("autostart_set", {{"enabled", false}}), (Json{{"id", 5}, {"ok", nullptr}}));
    EXPECT_EQ(console.call("autostart_enabled"), (Json{{"id", 6}, {"ok", false}}));
    EXPECT_FALSE(fs::exists(entry));
    // Only the window has a program to end.
    EXPECT_EQ(console.call("app_quit"), (Json{{"id", 7}, {"error", "There is no window to quit."}}));
    // The console ends with status 0 once its input is closed, so this has to come before the
    // wait.
    console.close_input();
    EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace vantrel
