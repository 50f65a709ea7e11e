#pragma once

#include <webkit2/webkit2.h>

namespace vantrel {

// The page's alert and confirm as native modal message boxes over the window.
void connect_message_boxes(WebKitWebView* view, GtkWindow* parent);

}  // namespace vantrel
