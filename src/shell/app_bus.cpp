/*
 * Lets one launch of the app pass its request to another over the session bus. connect() exports
 * the window's methods and claim() asks for the name; a process that does not get it uses
 * hand_over() to call those same methods on the holder. On the holder's side a call runs from
 * method_cb() to take(), which gives it to the window's function, or keeps it in early_ until
 * serve() supplies that function.
 */
#include "app_bus.h"

#include "app_identity.h"

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

constexpr const char* kInterfaceXml = R"(<node>
  <interface name="app.pellory.list.Window">
    <method name="Show"/>
    <method name="OpenTask">
      <arg type="s" name="todo_id" direction="in"/>
    </method>
  </interface>
</node>)";

// The name's owner may still be starting its window when it is asked.
constexpr int kHandOverWait = 15000;
// With this flag a name held elsewhere makes RequestName answer at once with a refusal, instead of
// placing the caller in line for it.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

std::string bus_name() { return std::string(kApplicationId); }

// An object path takes slashes where a name has dots, so app.pellory.list becomes
// /app/pellory/list.
std::string object_path() {
    std::string path = "/" + std::string(kApplicationId);
    std::replace(path.begin(), path.end(), '.', '/');
    return path;
}

std::string interface_name() { return std::string(kApplicationId) + ".Window"; }

// Takes ownership of the error and frees it, so a caller must not touch it afterwards. Null gives
// a fixed text.
std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

Result<std::unique_ptr<AppBus>> AppBus::connect() {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) return fail("no session bus: " + error_text(error));
    // From here the object owns the connection, so the failure return below releases it through
    // the destructor.
    std::unique_ptr<AppBus> self(new AppBus(connection));

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable{&AppBus::method_cb, nullptr, nullptr, {}};
    // The raw pointer comes back to method_cb() as its last argument, so the object must stay at
    // this address until the destructor unregisters it.
    self->registration_ = g_dbus_connection_register_object(connection, object_path().c_str(), node->interfaces[0],
                                                            &vtable, self.get(), nullptr, &error);
    g_dbus_node_info_unref(node);
    if (self->registration_ == 0) return fail("the window's methods could not be exported: " + error_text(error));
    return self;
}

AppBus::~AppBus() {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_object_unref(connection_);
}

// False covers both a name held by another process and a call that failed; the error's text is
// dropped.
bool AppBus::claim() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", bus_name().c_str(), kDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    return outcome == kPrimaryOwner || outcome == kAlreadyOwner;
}

// Without an ID this calls Show with no arguments; with one, even an empty one, it calls OpenTask.
// The call takes over the floating arguments, so only the reply is released here. The
// no-auto-start flag keeps the bus from launching a program when nobody holds the name.
Status AppBus::hand_over(const std::optional<std::string>& todo_id) {
    GError* error = nullptr;
    GVariant* arguments = todo_id ? g_variant_new("(s)", todo_id->c_str()) : nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, bus_name().c_str(), object_path().c_str(),
                                                  interface_name().c_str(), todo_id ? "OpenTask" : "Show", arguments,
                                                  G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverWait,
                                                  nullptr, &error);
    if (!reply) return fail(error_text(error));
    g_variant_unref(reply);
    return ok();
}

void AppBus::serve(std::function<void(const WindowRequest&)> window) {
    window_ = std::move(window);
    // early_ is emptied before the first call, and the requests go out in the order they came.
    for (const WindowRequest& request : std::exchange(early_, {})) window_(request);
}

void AppBus::take(WindowRequest request) {
    if (window_) {
        window_(request);
    } else {
        early_.push_back(std::move(request));
    }
}

void AppBus::method_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    WindowRequest request;
    if (g_strcmp0(method, "OpenTask") == 0) {
        const gchar* todo_id = nullptr;
        // "&s" lends a pointer into the parameters; the assignment below copies the text, so the
        // request can outlive the call.
        g_variant_get(parameters, "(&s)", &todo_id);
        request = {WindowRequest::Kind::open_task, todo_id};
    }
    static_cast<AppBus*>(self)->take(std::move(request));
    // This empty reply is what hand_over() waits for. It also goes out when the request was only
    // stored, so it does not mean that a window is showing yet.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace vantrel
