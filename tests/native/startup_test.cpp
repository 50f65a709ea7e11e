#include "app_identity.h"
#include "process.h"
#include "startup.h"

#include <gtest/gtest.h>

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
        for (const char* arg : c.argv) argv.push_back(const_cast<char*>(arg));
        EXPECT_EQ(asks_for_version(argv), c.version) << c.argv.back();
    }
}

// Without any display the window shell cannot start; only the version switch works.
TEST(Startup, VersionNeedsNoDisplayAndOtherwiseTheStartFails) {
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
        const auto run = testing::run_shell(headless + VANTREL_APP + " " + c.args + " 2>&1");
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.output, c.output) << c.args;
    }
}

}  // namespace
}  // namespace vantrel
