#pragma once

// The application's token items in the session's keyring, read past the
// store's own scoping, for tests that check where tokens are kept.

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

// The application's schema as builds knew it before tokens were scoped: the
// key attribute alone, so a search with it finds every token item.
inline const SecretSchema& key_only_schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "app.pellory.list";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

// Locks the default collection the way a screen lock would, without a
// prompt. Nobody can answer the prompt that unlocking it asks for here, so
// it stays locked.
inline void lock_default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    GError* error = nullptr;
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr) << error->message;
}

struct KeyringItem {
    std::string path;  // the item's object path on the bus
    std::optional<std::string> site;  // none for an item kept before tokens were scoped
    std::optional<std::string> secret;
};

// Every token item of the application, whatever its scope.
inline std::vector<KeyringItem> token_items_in_keyring() {
    std::vector<KeyringItem> found;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    if (!service) return found;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>("accountToken"));
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(service, &key_only_schema(), attributes, flags, nullptr, nullptr);
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        KeyringItem kept;
        kept.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        GHashTable* item_attributes = secret_item_get_attributes(item);
        if (const auto* site = static_cast<const char*>(g_hash_table_lookup(item_attributes, "site"))) kept.site = site;
        g_hash_table_unref(item_attributes);
        if (SecretValue* value = secret_item_get_secret(item)) {
            kept.secret = secret_value_get_text(value);
            secret_value_unref(value);
        }
        found.push_back(std::move(kept));
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return found;
}

}  // namespace vantrel::testing
