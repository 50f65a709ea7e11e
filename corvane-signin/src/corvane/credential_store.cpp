#include "credential_store.h"

// The object-path calls: they search without loading secrets and unlock only the items named.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

constexpr const char* kKeyAttribute = "key";
constexpr const char* kTokenKey = "accountToken";
constexpr const char* kSettingsAttribute = "settings";
constexpr const char* kSiteAttribute = "site";
constexpr const char* kServiceAttribute = "service";
constexpr const char* kBusName = "org.freedesktop.secrets";

// How long an unlock prompt may stay unanswered before the call that showed it gives up.
constexpr auto kUnlockLimit = std::chrono::minutes(2);

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServiceRef = std::unique_ptr<SecretService, ObjectUnref>;
using ItemRef = std::unique_ptr<SecretItem, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorRef = std::unique_ptr<GError, ErrorFree>;

const SecretSchema& schema_for(const std::string& application_id) {
    // The schema name is the application identifier; libsecret matches it on every search.
    static const SecretSchema schema = [&] {
        SecretSchema made{};
        made.name = g_strdup(application_id.c_str());
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {kSettingsAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {kSiteAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[3] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[4] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

// Every token item of the application, scoped or not.
Attributes any_token() {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>(kKeyAttribute), const_cast<char*>(kTokenKey));
    return attributes;
}

// The scope's token item. The table points into `scope`, which must outlive it.
Attributes scoped_token(const TokenScope& scope) {
    Attributes attributes = any_token();
    g_hash_table_insert(attributes.get(), const_cast<char*>(kSettingsAttribute), const_cast<char*>(scope.settings_folder.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>(kSiteAttribute), const_cast<char*>(scope.account_site.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>(kServiceAttribute), const_cast<char*>(scope.service.c_str()));
    return attributes;
}

// A call that timed out or was cut short met a store that is there but silent.
bool is_silence(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

enum class Reach { answered, absent, silent };

// The process's connection to the Secret Service with a session for secrets.
ServiceRef connect(GCancellable* cancel, Reach& reach, std::string* error_text = nullptr) {
    GError* raw_error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &raw_error);
    if (raw_error) {
        ErrorRef error(raw_error);
        reach = is_silence(error.get()) ? Reach::silent : Reach::absent;
        if (error_text) *error_text = error->message;
        if (service) g_object_unref(service);
        return nullptr;
    }
    reach = Reach::answered;
    return ServiceRef(service);
}

Error store_error(GError* raw_error) {
    ErrorRef error(raw_error);
    if (is_silence(error.get())) return fail(kKeyringSilent);
    return fail(std::string("The credential store refused: ") + error->message);
}

std::vector<std::string> take_paths(gchar** paths) {
    std::vector<std::string> taken;
    for (gchar** path = paths; path && *path; ++path) taken.emplace_back(*path);
    g_strfreev(paths);
    return taken;
}

struct Paths {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
};

// The items matching `attributes`, by object path; no secret is loaded and nothing is unlocked.
bool find(SecretService* service, const std::string& application_id, GHashTable* attributes, GCancellable* cancel, Paths& found,
          GError** error) {
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    if (!secret_service_search_for_dbus_paths_sync(service, &schema_for(application_id), attributes, cancel, &unlocked, &locked, error)) {
        return false;
    }
    found.unlocked = take_paths(unlocked);
    found.locked = take_paths(locked);
    return true;
}

// The token one unlocked item holds, or none.
std::optional<std::string> secret_at(SecretService* service, const std::string& path, GCancellable* cancel, GError** error) {
    SecretValue* value = secret_service_get_secret_for_dbus_path_sync(service, path.c_str(), cancel, error);
    if (!value) return std::nullopt;
    const gchar* text = secret_value_get_text(value);
    std::optional<std::string> token;
    if (text && *text) token = std::string(text);
    secret_value_unref(value);
    return token;
}

// Whether the item at `path` was kept before tokens were scoped. Reads its attributes, never its secret.
bool is_unscoped(SecretService* service, const std::string& path, GCancellable* cancel) {
    ItemRef item(secret_item_new_for_dbus_path_sync(service, path.c_str(), SECRET_ITEM_NONE, cancel, nullptr));
    if (!item) return false;
    GHashTable* attributes = secret_item_get_attributes(item.get());
    const bool unscoped = !g_hash_table_contains(attributes, kSettingsAttribute);
    g_hash_table_unref(attributes);
    return unscoped;
}

// The unscoped token items among every token item of the application.
bool find_unscoped(SecretService* service, const std::string& application_id, GCancellable* cancel, Paths& found, GError** error) {
    Attributes every = any_token();
    Paths all;
    if (!find(service, application_id, every.get(), cancel, all, error)) return false;
    found = {};
    for (const std::string& path : all.unlocked) {
        if (is_unscoped(service, path, cancel)) found.unlocked.push_back(path);
    }
    for (const std::string& path : all.locked) {
        if (is_unscoped(service, path, cancel)) found.locked.push_back(path);
    }
    return true;
}

// Asks the desktop to unlock `paths` and waits for the answer, at most
// kUnlockLimit: the deadline is a timer on the call's own main context, so no
// thread waits beside it. libsecret dismisses a prompt whose call was cut short.
void prompt_unlock(SecretService* service, const std::vector<std::string>& paths, GCancellable* outer) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* call = g_cancellable_new();
    const gulong link = outer ? g_cancellable_connect(outer, G_CALLBACK(+[](GCancellable*, gpointer inner) {
                                                          g_cancellable_cancel(static_cast<GCancellable*>(inner));
                                                      }),
                                                      call, nullptr)
                              : 0;
    GSource* deadline = g_timeout_source_new_seconds(static_cast<guint>(std::chrono::seconds(kUnlockLimit).count()));
    g_source_set_callback(
        deadline,
        +[](gpointer inner) -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable*>(inner));
            return G_SOURCE_REMOVE;
        },
        call, nullptr);
    g_source_attach(deadline, context);

    std::vector<const gchar*> names;
    for (const std::string& path : paths) names.push_back(path.c_str());
    names.push_back(nullptr);
    GAsyncResult* result = nullptr;
    secret_service_unlock_dbus_paths(
        service, names.data(), call,
        +[](GObject*, GAsyncResult* finished, gpointer out) { *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(finished)); },
        &result);
    while (!result) g_main_context_iteration(context, TRUE);
    // Dismissed, cut short or refused all leave the items locked, which the caller finds out by looking again.
    GError* ignored = nullptr;
    gchar** unlocked = nullptr;
    (void)secret_service_unlock_dbus_paths_finish(service, result, &unlocked, &ignored);
    g_strfreev(unlocked);
    if (ignored) g_error_free(ignored);

    g_object_unref(result);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    if (link) g_cancellable_disconnect(outer, link);
    g_object_unref(call);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// The process's one unlock prompt. `rounds` counts the prompts begun so far.
struct PromptGate {
    std::mutex mutex;
    std::condition_variable ended;
    bool showing = false;
    std::uint64_t rounds = 0;
    std::chrono::steady_clock::time_point last_ended;
};

PromptGate& prompt_gate() {
    static PromptGate gate;
    return gate;
}

// Unlocks `paths`, unless a prompt has begun since the call took its leave:
// then that prompt's outcome stands for this call too, and the caller looks again.
void unlock(SecretService* service, const std::vector<std::string>& paths, PromptLeave leave, GCancellable* cancel) {
    if (leave.prompt == UnlockPrompt::never || paths.empty()) return;
    PromptGate& gate = prompt_gate();
    std::unique_lock lock(gate.mutex);
    gate.ended.wait(lock, [&] { return !gate.showing; });
    if (gate.rounds != leave.round) return;
    gate.showing = true;
    ++gate.rounds;
    lock.unlock();
    prompt_unlock(service, paths, cancel);
    lock.lock();
    gate.showing = false;
    gate.last_ended = std::chrono::steady_clock::now();
    gate.ended.notify_all();
}

// The first token among unlocked `paths`.
std::optional<std::string> first_token(SecretService* service, const std::vector<std::string>& paths, GCancellable* cancel,
                                       GError** error) {
    for (const std::string& path : paths) {
        if (auto token = secret_at(service, path, cancel, error)) return token;
        if (*error) return std::nullopt;
    }
    return std::nullopt;
}

// Whether the store keeps the collection at `path` locked, asked afresh.
bool collection_locked(SecretService* service, const char* path, GCancellable* cancel, GError** error) {
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    GVariant* reply = g_dbus_connection_call_sync(connection, kBusName, path, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel, error);
    if (!reply) return true;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

}  // namespace

PromptLeave prompt_leave(UnlockPrompt prompt) {
    PromptGate& gate = prompt_gate();
    std::lock_guard lock(gate.mutex);
    // While a prompt shows, its outcome is this call's: the round it may begin has already begun.
    return {prompt, gate.showing ? gate.rounds - 1 : gate.rounds};
}

bool unlock_prompt_showing(std::chrono::steady_clock::duration since) {
    PromptGate& gate = prompt_gate();
    std::lock_guard lock(gate.mutex);
    return gate.showing || (gate.rounds > 0 && std::chrono::steady_clock::now() < gate.last_ended + since);
}

bool CredentialStore::available(GCancellable* cancel) const {
    Reach reach = Reach::absent;
    const ServiceRef service = connect(cancel, reach);
    return reach != Reach::absent;
}

CredentialStore::Lookup CredentialStore::lookup(const TokenScope& scope, PromptLeave leave, GCancellable* cancel) const {
    Lookup found;
    Reach reach = Reach::absent;
    ServiceRef service = connect(cancel, reach);
    found.available = reach != Reach::absent;
    found.silent = reach == Reach::silent;
    if (!service) return found;

    GError* raw_error = nullptr;
    const auto failed = [&] {
        if (!raw_error) return false;
        ErrorRef error(raw_error);
        raw_error = nullptr;
        // A store that answers but will not search counts as holding nothing usable.
        (is_silence(error.get()) ? found.silent : found.locked) = true;
        return true;
    };
    Attributes attributes = scoped_token(scope);
    Paths paths;
    if (!find(service.get(), application_id_, attributes.get(), cancel, paths, &raw_error) && failed()) return found;
    if (paths.unlocked.empty() && !paths.locked.empty()) {
        unlock(service.get(), paths.locked, leave, cancel);
        if (!find(service.get(), application_id_, attributes.get(), cancel, paths, &raw_error) && failed()) return found;
    }
    found.token = first_token(service.get(), paths.unlocked, cancel, &raw_error);
    if (failed()) return found;
    found.locked = !found.token && !paths.locked.empty();
    if (found.token || found.locked || !scope.adopts_unscoped) return found;

    // A token kept before tokens were scoped moves into this scope once. Only
    // the one item adopted is unlocked and read.
    Paths unscoped;
    if (!find_unscoped(service.get(), application_id_, cancel, unscoped, &raw_error) && failed()) return found;
    if (unscoped.unlocked.empty() && !unscoped.locked.empty()) {
        const std::string adopted = unscoped.locked.front();
        unlock(service.get(), {adopted}, leave, cancel);
        if (!find_unscoped(service.get(), application_id_, cancel, unscoped, &raw_error) && failed()) return found;
    }
    if (unscoped.unlocked.empty()) {
        found.locked = !unscoped.locked.empty();
        return found;
    }
    const std::string& adopted = unscoped.unlocked.front();
    found.token = secret_at(service.get(), adopted, cancel, &raw_error);
    if (failed() || !found.token) return found;
    if (store(scope, *found.token, leave, cancel)) {
        // A removal that fails leaves the old item to move again at the next read.
        (void)secret_service_delete_item_dbus_path_sync(service.get(), adopted.c_str(), cancel, nullptr);
    }
    return found;
}

Status CredentialStore::store(const TokenScope& scope, const std::string& token, PromptLeave leave, GCancellable* cancel) const {
    std::string reason;
    Reach reach = Reach::absent;
    ServiceRef service = connect(cancel, reach, &reason);
    if (reach == Reach::silent) return fail(kKeyringSilent);
    if (!service) return fail("The credential store is not available: " + reason);
    GError* raw_error = nullptr;
    gchar* collection = secret_service_read_alias_dbus_path_sync(service.get(), SECRET_COLLECTION_DEFAULT, cancel, &raw_error);
    if (raw_error) return store_error(raw_error);
    if (!collection) return fail("The credential store is locked.");
    bool locked = collection_locked(service.get(), collection, cancel, &raw_error);
    if (!raw_error && locked && leave.prompt == UnlockPrompt::allowed) {
        unlock(service.get(), {collection}, leave, cancel);
        locked = collection_locked(service.get(), collection, cancel, &raw_error);
    }
    g_free(collection);
    if (raw_error) return store_error(raw_error);
    // Storing into a locked collection would show a prompt of libsecret's own.
    if (locked) return fail("The credential store is locked.");

    SecretValue* value = secret_value_new(token.c_str(), static_cast<gssize>(token.size()), "text/plain");
    Attributes attributes = scoped_token(scope);
    const std::string label = application_id_ + " account token for " + scope.account_site;
    secret_service_store_sync(service.get(), &schema_for(application_id_), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                              value, cancel, &raw_error);
    secret_value_unref(value);
    if (raw_error) return store_error(raw_error);
    return ok();
}

Status CredentialStore::clear(const TokenScope& scope, PromptLeave leave, const StillToRemove& still_to_remove,
                              GCancellable* cancel) const {
    Reach reach = Reach::absent;
    ServiceRef service = connect(cancel, reach);
    if (reach == Reach::silent) return fail(kKeyringSilent);
    if (!service) return ok();
    GError* raw_error = nullptr;
    Attributes attributes = scoped_token(scope);
    // Otherwise the next read would move an old unscoped token in again.
    const auto find_all = [&](Paths& scoped, Paths& unscoped) {
        scoped = {};
        unscoped = {};
        if (!find(service.get(), application_id_, attributes.get(), cancel, scoped, &raw_error)) return false;
        return !scope.adopts_unscoped || find_unscoped(service.get(), application_id_, cancel, unscoped, &raw_error);
    };
    Paths scoped;
    Paths unscoped;
    if (!find_all(scoped, unscoped)) return store_error(raw_error);
    if (!scoped.locked.empty() || !unscoped.locked.empty()) {
        std::vector<std::string> locked = scoped.locked;
        locked.insert(locked.end(), unscoped.locked.begin(), unscoped.locked.end());
        unlock(service.get(), locked, leave, cancel);
        if (!find_all(scoped, unscoped)) return store_error(raw_error);
        if (!scoped.locked.empty() || !unscoped.locked.empty()) return fail(kKeyringLocked);
    }
    bool spared = false;
    for (const std::string& path : scoped.unlocked) {
        if (still_to_remove) {
            const std::optional<std::string> held = secret_at(service.get(), path, cancel, &raw_error);
            if (raw_error) return store_error(raw_error);
            if (!still_to_remove(held)) {
                spared = true;
                continue;
            }
        }
        if (!secret_service_delete_item_dbus_path_sync(service.get(), path.c_str(), cancel, &raw_error)) return store_error(raw_error);
    }
    for (const std::string& path : unscoped.unlocked) {
        if (!secret_service_delete_item_dbus_path_sync(service.get(), path.c_str(), cancel, &raw_error)) return store_error(raw_error);
    }
    if (spared) return fail(kSignedInAgain);
    return ok();
}

}  // namespace corvane
