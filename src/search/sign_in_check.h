#pragma once

#include <corvane/settings.h>

typedef struct _GCancellable GCancellable;

namespace vantrel::search {

enum class SignIn { signed_in, signed_out, unknown };

// Whether the configuration is signed in, told without the token: a token
// the settings file keeps (where no keyring answers, or on its way into one),
// or the keyring's item for this configuration's scope, found by its
// attributes alone. Never loads a secret, never asks for an unlock. Unknown
// when the keyring is there but did not answer before `cancel`.
SignIn check_sign_in(const corvane::SettingsFile& settings, GCancellable* cancel);

}  // namespace vantrel::search
