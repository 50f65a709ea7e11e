#pragma once

#include "account_test_support.h"
#include "service_context.h"
#include "temp_folder.h"

#include <corvane/account_store.h>
#include <corvane/credential_store.h>
#include <corvane/settings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vantrel::testing {

// A test with a configuration folder of its own, the app's settings file,
// credential store and account store over it, and a command table to fill.
class AccountHomeTest : public ::testing::Test {
protected:
    CommandResult run(std::string_view name, const Json& record = Json::object()) {
        return run_command(table_, name, record);
    }

    // Replaces the settings file in one step, as another process would.
    void write_settings(const Json& map) {
        ASSERT_TRUE(settings_.folder());
        const auto path = temp_.path() / "app.pellory.list" / "settings.json";
        std::ofstream(path.string() + ".new", std::ios::binary) << map.dump();
        std::filesystem::rename(path.string() + ".new", path);
    }

    TempFolder temp_;
    ScopedEnv config_{"XDG_CONFIG_HOME", temp_.path().string()};
    corvane::SettingsFile settings_{"app.pellory.list"};
    corvane::CredentialStore credentials_{"app.pellory.list"};
    corvane::AccountStore account_{settings_, credentials_, list_service_of};
    CommandTable table_;
};

}  // namespace vantrel::testing
