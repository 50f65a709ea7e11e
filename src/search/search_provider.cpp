/*
 * Answers the desktop shell's search calls on the session bus from the tasks of the snapshot. A
 * call enters at method_cb and goes to handle; searches and result details pass through
 * with_tasks, which replies at once or queues the reply while ask_keyring has the sign-in read on
 * another thread, after which run_waiting sends what is queued. The reading thread works on copies
 * and leaves the queue and the remembered answer to the main context, so they need no lock.
 * Opening a task or the app goes through reach_app instead.
 */
#include "search_provider.h"

#include "app_identity.h"
#include "app_launch.h"
#include "result_text.h"

#include <memory>

namespace vantrel::search {

namespace {

// Must equal the name in the XML below: export_on looks the interface up by it.
constexpr const char* kInterface = "org.gnome.Shell.SearchProvider2";
// GLib turns away calls whose method or argument types differ from this description, so handle
// reads the arguments by position without checking their types.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet">
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetSubsearchResultSet">
      <arg type="as" name="previous_results" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetResultMetas">
      <arg type="as" name="identifiers" direction="in"/>
      <arg type="aa{sv}" name="metas" direction="out"/>
    </method>
    <method name="ActivateResult">
      <arg type="s" name="identifier" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="LaunchSearch">
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
  </interface>
</node>)";

// A keyring answers in milliseconds; the shell is waiting for the results meanwhile.
constexpr guint kKeyringWaitMs = 1000;

std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> texts;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) texts.emplace_back(text);
    return texts;
}

GVariant* string_array(const std::vector<std::string>& texts) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : texts) g_variant_builder_add(&builder, "s", text.c_str());
    return g_variant_builder_end(&builder);
}

std::string today_key() {
    GDateTime* now = g_date_time_new_now_local();
    gchar* key = g_date_time_format(now, "%Y-%m-%d");
    std::string text = key;
    g_free(key);
    g_date_time_unref(now);
    return text;
}

// Details come in the order of `ids`. An id without a task, such as one gone since the search, is
// left out, and a null index gives an empty array rather than an error.
GVariant* metas_of(const TaskIndex* index, const std::vector<std::string>& ids) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("aa{sv}"));
    if (index) {
        const std::string today = today_key();
        GIcon* icon = g_themed_icon_new(std::string(kApplicationId).c_str());
        // One reference of our own serves all the results: each "{sv}" takes another, and the
        // unref after the loop gives ours back.
        GVariant* serialised = g_icon_serialize(icon);
        for (const std::string& id : ids) {
            for (const TaskIndex::Entry& entry : index->entries) {
                if (entry.task.id != id) continue;
                g_variant_builder_open(&builder, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_string(id.c_str()));
                g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(entry.task.title.c_str()));
                g_variant_builder_add(&builder, "{sv}", "description", g_variant_new_string(describe_task(entry.task, today).c_str()));
                g_variant_builder_add(&builder, "{sv}", "icon", serialised);
                g_variant_builder_close(&builder);
                break;
            }
        }
        g_variant_unref(serialised);
        g_object_unref(icon);
    }
    return g_variant_builder_end(&builder);
}

void answer(GDBusMethodInvocation* invocation, const Status& outcome) {
    if (outcome) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, outcome.error().c_str());
    }
}

// What a reading of the sign-in on its own thread works with: copies, so
// that it needs nothing of the provider.
struct Reading {
    corvane::SettingsFile settings;
    GCancellable* cancel;
    GSource* deadline;
    // The source is destroyed as well as released: the main context holds a reference of its own,
    // and the deadline would stay there until it fired.
    ~Reading() {
        g_source_destroy(deadline);
        g_source_unref(deadline);
        g_object_unref(cancel);
    }
};

}  // namespace

SearchProvider::SearchProvider(std::filesystem::path config_folder)
    : settings_path_(config_folder / "settings.json"),
      settings_(std::string(kApplicationId)),
      snapshot_(config_folder / "list-cache.json"),
      node_(g_dbus_node_info_new_for_xml(kIntrospection, nullptr)) {}

SearchProvider::~SearchProvider() {
    // The cancel passes through the link made in ask_keyring and on to a reading still under way.
    g_cancellable_cancel(stop_);
    g_object_unref(stop_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    g_dbus_node_info_unref(node_);
}

bool SearchProvider::export_on(GDBusConnection* bus) {
    static const GDBusInterfaceVTable vtable = {method_cb, nullptr, nullptr, {}};
    bus_ = bus;
    registration_ = g_dbus_connection_register_object(bus, kProviderObjectPath, g_dbus_node_info_lookup_interface(node_, kInterface),
                                                      &vtable, this, nullptr, nullptr);
    return registration_ != 0;
}

// A change to either file makes a remembered sign-in out of date.
SearchProvider::Stamps SearchProvider::stamps() const { return {stamp_of(settings_path_), stamp_of(snapshot_.file())}; }

void SearchProvider::with_tasks(bool fresh, std::function<void(const TaskIndex*)> then) {
    const std::int64_t now_ms = g_get_real_time() / 1000;
    // No snapshot to show needs no word from the keyring.
    if (!snapshot_.tasks(now_ms)) {
        then(nullptr);
        return;
    }
    // Fetches the tasks anew when it runs: the snapshot may have changed or aged while the reply
    // waited, so the index found above is not kept.
    auto offer = [this, then = std::move(then)] {
        // A keyring that has never answered leaves the snapshot's word: the window keeps one only while signed in.
        then(signed_in_.value_or(true) ? snapshot_.tasks(g_get_real_time() / 1000) : nullptr);
    };
    // A first search wants a new reading; the calls that follow it reuse the answer while both
    // files keep their stamps. During a reading even these wait, so that they get its answer.
    if (!fresh && !asking_ && signed_in_ && asked_at_ == stamps()) {
        offer();
        return;
    }
    waiting_.push_back(std::move(offer));
    // A question that comes during a reading joins it, so one runs at a time.
    if (!asking_) ask_keyring();
}

void SearchProvider::ask_keyring() {
    asking_ = true;
    // Taken before the reading: a file changed while it runs then no longer matches asked_at_, and
    // the next question asks again.
    const Stamps asked_at = stamps();
    // Two things can cancel it: stop_ when the provider ends, and the deadline. Each holds a
    // reference, as does the Reading, because any of them may be the last to let go.
    GCancellable* cancel = g_cancellable_new();
    const gulong link = g_cancellable_connect(stop_, G_CALLBACK(+[](GCancellable*, gpointer inner) {
                                                  g_cancellable_cancel(static_cast<GCancellable*>(inner));
                                              }),
                                              g_object_ref(cancel), g_object_unref);
    GSource* deadline = g_timeout_source_new(kKeyringWaitMs);
    g_source_set_callback(
        deadline,
        +[](gpointer inner) -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable*>(inner));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(cancel), g_object_unref);
    g_source_attach(deadline, g_main_context_get_thread_default());

    struct Done {
        SearchProvider* provider;
        Stamps asked_at;
        gulong link;
    };
    // The reading holds the cancellable: a task given it would answer nothing once it is cut short.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Done> done(static_cast<Done*>(data));
            const auto answer = static_cast<SignIn>(g_task_propagate_int(G_TASK(result), nullptr));
            // Otherwise stop_ would gather one handler and one cancellable for each reading.
            g_cancellable_disconnect(done->provider->stop_, done->link);
            // An unknown answer leaves the earlier one and its stamps standing; the waiting
            // replies go out all the same.
            if (answer != SignIn::unknown) {
                done->provider->signed_in_ = answer == SignIn::signed_in;
                done->provider->asked_at_ = done->asked_at;
            }
            done->provider->run_waiting();
        },
        new Done{this, asked_at, link});
    g_task_set_task_data(task, new Reading{settings_, cancel, deadline}, [](gpointer data) { delete static_cast<Reading*>(data); });
    g_task_run_in_thread(task, +[](GTask* running, gpointer, gpointer data, GCancellable*) {
        const auto* reading = static_cast<const Reading*>(data);
        g_task_return_int(running, static_cast<gssize>(check_sign_in(reading->settings, reading->cancel)));
    });
    g_object_unref(task);
}

void SearchProvider::run_waiting() {
    asking_ = false;
    // Taken out of the member first, so that a question put while replies are sent goes into a new
    // queue and not into the vector being walked.
    std::vector<std::function<void()>> ready = std::move(waiting_);
    waiting_.clear();
    for (const auto& offer : ready) offer();
}

void SearchProvider::method_cb(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* provider = static_cast<SearchProvider*>(self);
    // Runs before the call is handled, whichever method it is; main puts off its idle end this
    // way.
    if (provider->called_) provider->called_();
    provider->handle(bus, method, parameters, invocation);
}

void SearchProvider::handle(GDBusConnection* bus, const std::string& method, GVariant* parameters,
                            GDBusMethodInvocation* invocation) {
    if (method == "GetInitialResultSet" || method == "GetSubsearchResultSet") {
        // The narrower search has the previous results as argument 0, so its terms are argument 1.
        GVariant* terms = g_variant_get_child_value(parameters, method == "GetInitialResultSet" ? 0 : 1);
        std::vector<std::string> words = strings_of(terms);
        g_variant_unref(terms);
        // A narrower search is run over every task again: the results it narrows were cut to a few.
        with_tasks(method == "GetInitialResultSet", [invocation, words = std::move(words)](const TaskIndex* index) {
            const std::vector<std::string> ids = index ? find_tasks(*index, words) : std::vector<std::string>();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@as)", string_array(ids)));
        });
    } else if (method == "GetResultMetas") {
        GVariant* ids = g_variant_get_child_value(parameters, 0);
        std::vector<std::string> wanted = strings_of(ids);
        g_variant_unref(ids);
        with_tasks(false, [invocation, wanted = std::move(wanted)](const TaskIndex* index) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aa{sv})", metas_of(index, wanted)));
        });
    } else if (method == "ActivateResult") {
        const gchar* id = nullptr;
        g_variant_get_child(parameters, 0, "&s", &id);
        // An empty id is answered here, and the return keeps the call from being answered a second
        // time.
        if (!*id) {
            answer(invocation, fail("There is no task without an id to open"));
            return;
        }
        // If no app holds the name, the same id goes to a new one as an argument: "42" becomes
        // --open-task=42. Both forms copy the text, as `id` points into the parameters.
        reach_app(bus, "OpenTask", g_variant_new("(s)", id), {std::string("--open-task=") + id},
                  [invocation](const Status& outcome) { answer(invocation, outcome); });
    } else if (method == "LaunchSearch") {
        // The reply waits for the outcome, so a failed start reaches the shell as an error.
        reach_app(bus, "Show", nullptr, {}, [invocation](const Status& outcome) { answer(invocation, outcome); });
    }
}

}  // namespace vantrel::search
