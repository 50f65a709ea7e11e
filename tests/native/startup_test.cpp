/*
 * Checks how the program reads its command line and one setting at startup, first by calling the
 * functions directly and then by running the built program. The direct tests walk tables of cases,
 * passing whole argument vectors, program path included, or a JSON settings value. The last test
 * runs the program through a shell with no display and compares exit status and exact output.
 */
#include "app_identity.h"
#include "process.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(VersionSwitch, MatchesWholeArgumentsAnywhere) {
    struct Case {
        std::vector<const char*> argv;
        bool version;
    } cases[] = {
        {{"vantrel", "--version"}, true},
        {{"vantrel", "-x", "--version", "-y"}, true},
        {{"vantrel", "-V"}, true},
        {{"-V"}, true},  // the program's own path counts too
        {{"vantrel", "-v"}, false},
        {{"vantrel", "--Version"}, false},
        {{"vantrel", "--version=1"}, false},
        {{"vantrel"}, false},
    };
    for (auto& c : cases) {
        std::vector<char*> argv;
        // The functions take mutable char pointers as main's argv does, but these point at string
        // literals, so nothing may write through them.
        for (const char* arg : c.argv) argv.push_back(const_cast<char*>(arg));
        EXPECT_EQ(asks_for_version(argv), c.version) << c.argv.back();
    }
}

TEST(LaunchRequest, ReadsTheBackgroundSwitchAndTheTaskToOpenAfterTheProgramsPath) {
    struct Case {
        std::vector<const char*> argv;
        bool background;
        std::optional<std::string> open_task;
    } cases[] = {
        {{"vantrel"}, false, std::nullopt},
        {{"vantrel", "--background"}, true, std::nullopt},
        {{"vantrel", "--automation", "--open-task=42", "--background"}, true, "42"},
        {{"vantrel", "--open-task=1", "--open-task=abc-7"}, false, "abc-7"},  // the last one counts
        {{"vantrel", "--open-task="}, false, ""},                            // a task that cannot be found
        {{"--background", "--open-task"}, false, std::nullopt},              // the path is no switch; no value, no task
        {{"vantrel", "--Background", "-background", "--background=1", "--open-task", "7"}, false, std::nullopt},
    };
    for (auto& c : cases) {
        std::vector<char*> argv;
        for (const char* arg : c.argv) argv.push_back(const_cast<char*>(arg));
        const LaunchRequest request = launch_request(argv);
        EXPECT_EQ(request.background, c.background) << c.argv.back();
        // Comparing optionals keeps an empty value apart from none: "--open-task=" must give "",
        // while a bare "--open-task" must give nullopt, even with "7" as the next argument.
        EXPECT_EQ(request.open_task, c.open_task) << c.argv.back();
    }
}

TEST(LaunchRequest, OnlyABackgroundSettingOfExactlyTrueKeepsTheProcess) {
    const struct {
        // The dotted name is one flat key, not a path into nested objects. The array case requires
        // settings that are no object to yield false rather than throw.
        nlohmann::json settings;
        bool keeps;
    } cases[] = {
        {{{"ui.list.background", true}}, true},
        {{{"ui.list.background", false}}, false},
        {{{"ui.list.background", "true"}}, false},
        {{{"ui.list.background", 1}}, false},
        {nlohmann::json::object(), false},
        {nlohmann::json::array({true}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(keeps_running_when_closed(c.settings), c.keeps) << c.settings.dump();
}

// Without any display the window shell cannot start; only the version switch works.
TEST(Startup, VersionNeedsNoDisplayAndOtherwiseTheStartFails) {
    // GDK is held to X11 and DISPLAY is unset, so a desktop session running the tests cannot lend
    // the program a window.
    const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY GDK_BACKEND=x11 ";
    const std::string version = "vantrel " + std::string(kVersion) + "\n";
    struct Case {
        const char* args;
        int status;
        std::string output;
    } cases[] = {
        {"-x --version -y", 0, version},
        {"-V", 0, version},
        {"-v", 101, "error while running Vantrel: cannot open display\n"},
        {"--version=1", 101, "error while running Vantrel: cannot open display\n"},
    };
    for (const Case& c : cases) {
        // Standard error is merged into the output, so the failure text can be compared and a
        // stray warning beside the version also fails the case.
        const auto run = testing::run_shell(headless + VANTREL_APP + " " + c.args + " 2>&1");
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.output, c.output) << c.args;
    }
}

}  // namespace
}  // namespace vantrel
