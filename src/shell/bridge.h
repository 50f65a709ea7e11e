#pragma once

#include "dispatcher.h"
#include "window_ops.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace vantrel {

// The page's one door to the host: native commands and window operations,
// answered only for the document of the private origin.
class Bridge {
public:
    Bridge(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content, Dispatcher& dispatcher,
           PointerPresses& presses);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Sends a window or application event to the page's listeners.
    void emit(std::string_view name, const ReplyJson& payload);
    // Dispatches a CustomEvent of this type with this detail on the page's window.
    void dispatch_window_event(std::string_view type, const ReplyJson& detail);

private:
    static gboolean message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
    void handle(std::string_view text, std::function<void(CommandResult)> answer);

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    Dispatcher& dispatcher_;
    std::unique_ptr<WindowOps> window_ops_;
    // The secret the injected script sends with every call.
    std::string key_;
    // Replies still owed when the bridge goes away must not reach it: each
    // holds a weak reference to this, which ends with the bridge.
    struct Lifetime {};
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
};

}  // namespace vantrel
