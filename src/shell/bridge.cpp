/*
 * Carries calls from the page to native code and events back. The constructor injects a script
 * holding a random key and listens on one message channel; message_cb() checks the page's address
 * and passes the text to handle(), which checks the key and sends the call to the dispatcher or to
 * the window operations. Results return through a shared PendingReply, which may be answered after
 * the signal handler has ended. Events take the other way, as a script run in the view.
 */
#include "bridge.h"

#include "page_policy.h"

#include <corvane/outside_json.h>

#include <sys/random.h>

#include <string>

namespace vantrel {

// A const at namespace scope is private to its source file unless it is declared extern.
extern const std::string_view kBridgeScript;

namespace {

constexpr const char* kChannel = "vantrel";
constexpr std::string_view kKeyPlaceholder = "@BRIDGE_KEY@";
constexpr const char* kNotThisPage = "This page may not use the desktop app.";

// 128 random bits in hex, from the kernel's generator.
std::string random_key() {
    unsigned char bytes[16] = {};
    std::size_t filled = 0;
    // getrandom may give fewer bytes than asked, or -1 when a signal interrupts it. Only a
    // positive count moves filled on, so the loop asks again for just the rest.
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    // Two digits a byte, high half first: 0xA7 adds "a7", and 16 bytes make 32 digits.
    for (unsigned char byte : bytes) {
        key += kHex[byte >> 4];
        key += kHex[byte & 0x0F];
    }
    return key;
}

// Holds what a late reply needs: the engine's reply handle and a context to build the value in.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    // Takes its own references, because the engine's are only good for the length of the signal
    // handler.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // A failed command is also sent as a returned value, with the failure inside the text, so the
    // page must read the text to tell the two apart.
    void answer(CommandResult result) {
        const std::string text = envelope_text("{", std::move(result));
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

}  // namespace

Bridge::Bridge(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content, Dispatcher& dispatcher,
               PointerPresses& presses)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      dispatcher_(dispatcher),
      key_(random_key()) {
    window_ops_ = std::make_unique<WindowOps>(window, presses, [this](std::string_view name, const ReplyJson& payload) {
        emit(name, payload);
    });
    std::string source(kBridgeScript);
    // Fills the first placeholder only. The script must contain one: without it find() gives npos
    // and replace() throws.
    source.replace(source.find(kKeyPlaceholder), kKeyPlaceholder.size(), key_);
    // Only the top frame gets the script, so the key is not handed to subframes, and it runs
    // before the page's own scripts.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannel, nullptr);
    // The part after "::" repeats kChannel by hand; if the two differ, no message arrives.
    g_signal_connect(content_, "script-message-with-reply-received::vantrel", G_CALLBACK(message_cb), this);
}

Bridge::~Bridge() {
    // The handler goes first so that no message reaches a half-destroyed bridge. The window
    // operations go before the view is released, since their callback emits through it.
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, kChannel);
    window_ops_.reset();
    g_object_unref(content_);
    g_object_unref(view_);
}

gboolean Bridge::message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Bridge*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    const char* uri = webkit_web_view_get_uri(self->view_);
    if (!uri || !is_private_address(uri)) {
        pending->answer(fail(kNotThisPage));
        return TRUE;
    }
    // As bytes, with their length: a C string would end at a NUL inside the call.
    GBytes* bytes = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
    gsize size = 0;
    const auto* text = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    std::weak_ptr<Lifetime> alive = self->lifetime_;
    self->handle(text ? std::string_view(text, size) : std::string_view(), [pending, alive](CommandResult result) {
        // After the bridge has gone the result is dropped, and the engine's handle is released
        // with the last copy of pending.
        if (alive.lock()) pending->answer(std::move(result));
    });
    // handle() was given a view into these bytes, so they are released only after it returns.
    // Anything that a later answer needs must be copied out before then.
    if (bytes) g_bytes_unref(bytes);
    return TRUE;
}

void Bridge::handle(std::string_view text, std::function<void(CommandResult)> answer) {
    // A value that nests too deep is refused by the command or operation that reads it, not with the call.
    Json message = corvane::parse_outside_call(text, "args");
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
        answer(fail("The desktop app could not read this call."));
        return;
    }
    // Only the injected script, in the main frame, knows the key.
    if (message.value("key", Json()) != key_) {
        answer(fail(kNotThisPage));
        return;
    }
    // A call without args gets an empty object. The value is moved out of message, so args must
    // not be read from there again.
    Json args = Json::object();
    if (const auto found = message.find("args"); found != message.end()) args = std::move(*found);
    const std::string kind = message["kind"].get<std::string>();
    if (kind == "command" && message.contains("command") && message["command"].is_string()) {
        // The dispatcher is given the answer function and may call it later; a window operation
        // further down gives its result at once.
        dispatcher_.dispatch(message["command"].get<std::string>(), std::move(args),
                             [answer](CommandResult result) { answer(std::move(result)); });
        return;
    }
    if (kind == "window" && message.contains("op") && message["op"].is_string()) {
        answer(window_ops_->run(message["op"].get<std::string>(), args));
        return;
    }
    answer(fail("The desktop app could not read this call."));
}

void Bridge::emit(std::string_view name, const ReplyJson& payload) {
    dispatch_window_event("vantrel-shell-event", ReplyJson{{"name", name}, {"payload", payload}});
}

void Bridge::dispatch_window_event(std::string_view type, const ReplyJson& detail) {
    // Both go in as JSON written in ASCII: no text of theirs can end the literal it is in.
    const auto literal = [](const ReplyJson& value) { return value.dump(-1, ' ', true, ReplyJson::error_handler_t::replace); };
    const std::string script = "window.dispatchEvent(new CustomEvent(" + literal(ReplyJson(type)) + ", {detail: " +
                               literal(detail) + "}));";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace vantrel
