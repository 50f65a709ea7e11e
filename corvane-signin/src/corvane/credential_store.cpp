#include "credential_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace corvane {

namespace {

constexpr const char* kKeyAttribute = "key";
constexpr const char* kTokenKey = "accountToken";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServiceRef = std::unique_ptr<SecretService, ObjectUnref>;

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
        made.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

Attributes token_attributes() {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>(kKeyAttribute), const_cast<char*>(kTokenKey));
    return attributes;
}

// The process's connection to the Secret Service with a session for secrets,
// or none when no session bus or no service answers.
ServiceRef connect(std::string* error_text = nullptr) {
    GError* raw_error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error);
    if (raw_error) {
        ErrorRef error(raw_error);
        if (error_text) *error_text = error->message;
        if (service) g_object_unref(service);
        return nullptr;
    }
    return ServiceRef(service);
}

Error store_error(GError* raw_error) {
    ErrorRef error(raw_error);
    return fail(std::string("The credential store refused: ") + error->message);
}

}  // namespace

bool CredentialStore::available() const { return connect() != nullptr; }

CredentialStore::Lookup CredentialStore::lookup(UnlockPrompt prompt) const {
    Lookup found;
    ServiceRef service = connect();
    if (!service) return found;
    found.available = true;

    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS | (prompt == UnlockPrompt::allowed ? SECRET_SEARCH_UNLOCK : 0));
    GError* raw_error = nullptr;
    Attributes attributes = token_attributes();
    GList* items = secret_service_search_sync(service.get(), &schema_for(application_id_), attributes.get(), flags, nullptr, &raw_error);
    if (raw_error) {
        // A store that answers but will not search counts as holding nothing usable.
        ErrorRef error(raw_error);
        found.locked = true;
        return found;
    }
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) {
            found.locked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (!value) continue;
        const gchar* text = secret_value_get_text(value);
        if (text && *text && !found.token) found.token = std::string(text);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    if (found.token) found.locked = false;
    return found;
}

Status CredentialStore::store(const std::string& token, UnlockPrompt prompt) const {
    std::string reason;
    ServiceRef service = connect(&reason);
    if (!service) return fail("The credential store is not available: " + reason);
    if (prompt == UnlockPrompt::never) {
        GError* raw_error = nullptr;
        SecretCollection* collection =
            secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error);
        if (raw_error) return store_error(raw_error);
        const bool locked = !collection || secret_collection_get_locked(collection);
        if (collection) g_object_unref(collection);
        if (locked) return fail("The credential store is locked.");
    }
    SecretValue* value = secret_value_new(token.c_str(), static_cast<gssize>(token.size()), "text/plain");
    GError* raw_error = nullptr;
    Attributes attributes = token_attributes();
    const std::string label = application_id_ + " account token";
    secret_service_store_sync(service.get(), &schema_for(application_id_), attributes.get(), SECRET_COLLECTION_DEFAULT,
                              label.c_str(), value, nullptr, &raw_error);
    secret_value_unref(value);
    if (raw_error) return store_error(raw_error);
    return ok();
}

Status CredentialStore::clear() const {
    ServiceRef service = connect();
    if (!service) return ok();
    GError* raw_error = nullptr;
    Attributes attributes = token_attributes();
    secret_service_clear_sync(service.get(), &schema_for(application_id_), attributes.get(), nullptr, &raw_error);
    if (raw_error) return store_error(raw_error);
    return ok();
}

}  // namespace corvane
