#include "token_presence.h"

// The object-path search: it finds items without loading their secrets.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <memory>

namespace corvane {

namespace {

// The credential store's own schema and attributes: the application
// identifier names the schema, and libsecret matches that name on every search.
SecretSchema token_schema(const std::string& application_id) {
    SecretSchema schema{};
    schema.name = application_id.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"site", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[3] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[4] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
    void operator()(GError* error) const { g_error_free(error); }
};
using ServiceRef = std::unique_ptr<SecretService, Unref>;
using ItemRef = std::unique_ptr<SecretItem, Unref>;
using Attributes = std::unique_ptr<GHashTable, Unref>;
using ErrorRef = std::unique_ptr<GError, Unref>;

bool is_silence(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// Every token item of the application, scoped or not. The table points into `scope`.
Attributes token_attributes(const TokenScope* scope) {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("key"), const_cast<char*>("accountToken"));
    if (scope) {
        g_hash_table_insert(attributes.get(), const_cast<char*>("settings"), const_cast<char*>(scope->settings_folder.c_str()));
        g_hash_table_insert(attributes.get(), const_cast<char*>("site"), const_cast<char*>(scope->account_site.c_str()));
        g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(scope->service.c_str()));
    }
    return attributes;
}

// The object paths one search found, locked or not.
struct Paths {
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    Paths() = default;
    Paths(const Paths&) = delete;
    Paths& operator=(const Paths&) = delete;
    ~Paths() {
        g_strfreev(unlocked);
        g_strfreev(locked);
    }
};

// Whether the item at `path` was kept before tokens were scoped: its attributes, never its secret.
bool is_unscoped(SecretService* service, const gchar* path, GCancellable* cancel) {
    const ItemRef item(secret_item_new_for_dbus_path_sync(service, path, SECRET_ITEM_NONE, cancel, nullptr));
    if (!item) return false;
    const Attributes attributes(secret_item_get_attributes(item.get()));
    return !g_hash_table_contains(attributes.get(), "settings");
}

bool any_unscoped(SecretService* service, gchar** paths, GCancellable* cancel) {
    for (gchar** path = paths; path && *path; ++path) {
        if (is_unscoped(service, *path, cancel)) return true;
    }
    return false;
}

}  // namespace

TokenPresence token_presence(const std::string& application_id, const TokenScope& scope, GCancellable* cancel) {
    GError* raw_error = nullptr;
    // Opening a session is how the credential store tells a store that is there.
    const ServiceRef service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &raw_error));
    if (raw_error) {
        const ErrorRef error(raw_error);
        return is_silence(error.get()) ? TokenPresence::silent : TokenPresence::no_store;
    }
    const SecretSchema schema = token_schema(application_id);
    // A store that answers but will not search is counted as keeping it locked, as the account store counts it.
    const auto searched = [&](const Attributes& attributes, Paths& found, TokenPresence& failed) {
        if (secret_service_search_for_dbus_paths_sync(service.get(), &schema, attributes.get(), cancel, &found.unlocked, &found.locked,
                                                      &raw_error)) {
            return true;
        }
        const ErrorRef error(raw_error);
        raw_error = nullptr;
        failed = is_silence(error.get()) ? TokenPresence::silent : TokenPresence::kept;
        return false;
    };
    TokenPresence failed = TokenPresence::none;
    Paths scoped;
    if (!searched(token_attributes(&scope), scoped, failed)) return failed;
    if ((scoped.unlocked && *scoped.unlocked) || (scoped.locked && *scoped.locked)) return TokenPresence::kept;
    if (!scope.adopts_unscoped) return TokenPresence::none;

    Paths every;
    if (!searched(token_attributes(nullptr), every, failed)) return failed;
    if (any_unscoped(service.get(), every.unlocked, cancel) || any_unscoped(service.get(), every.locked, cancel)) {
        return TokenPresence::kept;
    }
    return TokenPresence::none;
}

}  // namespace corvane
