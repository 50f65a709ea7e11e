#pragma once

#include "build_record.h"
#include "command.h"
#include "service_context.h"

#include <corvane/account_store.h>
#include <corvane/credential_store.h>
#include <corvane/loopback.h>
#include <corvane/settings.h>

namespace vantrel {

// Everything the command bodies share for the life of the process.
struct AppState {
    explicit AppState(BuildFacts facts) : build(std::move(facts)) {}

    BuildFacts build;
    corvane::SettingsFile settings{std::string(kApplicationId)};
    corvane::CredentialStore credentials{std::string(kApplicationId)};
    // The token's one accessor; the list-service proxy reads it here too.
    corvane::AccountStore account{settings, credentials, list_service_of};
    corvane::PendingSignIn pending_sign_in;
};

CommandTable make_command_table(AppState& state);

}  // namespace vantrel
