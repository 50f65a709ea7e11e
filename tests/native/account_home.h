#pragma once

#include "account_test_support.h"
#include "temp_folder.h"

#include <corvane/account_store.h>
#include <corvane/credential_store.h>
#include <corvane/settings.h>

#include <gtest/gtest.h>

namespace vantrel::testing {

// A test with a configuration folder of its own, the app's settings file,
// credential store and account store over it, and a command table to fill.
class AccountHomeTest : public ::testing::Test {
protected:
    CommandResult run(std::string_view name, const Json& record = Json::object()) {
        return run_command(table_, name, record);
    }

    TempFolder temp_;
    ScopedEnv config_{"XDG_CONFIG_HOME", temp_.path().string()};
    corvane::SettingsFile settings_{"app.pellory.list"};
    corvane::CredentialStore credentials_{"app.pellory.list"};
    corvane::AccountStore account_{settings_, credentials_};
    CommandTable table_;
};

}  // namespace vantrel::testing
