#pragma once

#include <webkit2/webkit2.h>

namespace vantrel {

// Serves the packed UI document under the private origin.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace vantrel
