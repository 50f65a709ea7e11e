#include "credential_store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane {

namespace {

constexpr const char* kKeyAttribute = "key";
constexpr const char* kTokenKey = "accountToken";
constexpr const char* kSettingsAttribute = "settings";
constexpr const char* kSiteAttribute = "site";
constexpr const char* kServiceAttribute = "service";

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

struct ItemsFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using Items = std::unique_ptr<GList, ItemsFree>;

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

bool is_unscoped(SecretItem* item) {
    GHashTable* attributes = secret_item_get_attributes(item);
    const bool unscoped = !g_hash_table_contains(attributes, kSettingsAttribute);
    g_hash_table_unref(attributes);
    return unscoped;
}

// How long an unlock prompt may stay unanswered before the call that showed it gives up.
constexpr auto kUnlockLimit = std::chrono::minutes(2);

// Cancels the calls it is passed to once `limit` has gone by: libsecret then
// dismisses a prompt nobody answered and the call returns.
class PromptDeadline {
public:
    explicit PromptDeadline(std::chrono::seconds limit) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!finished_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~PromptDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    PromptDeadline(const PromptDeadline&) = delete;
    PromptDeadline& operator=(const PromptDeadline&) = delete;

    GCancellable* get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;
};

// A deadline for calls that may prompt; none for those that never do.
std::optional<PromptDeadline> deadline_for(UnlockPrompt prompt) {
    if (prompt == UnlockPrompt::never) return std::nullopt;
    return std::optional<PromptDeadline>(std::in_place, kUnlockLimit);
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

namespace {

// The items matching `attributes`, with their secrets loaded where they are unlocked.
Items search(SecretService* service, const std::string& application_id, GHashTable* attributes, UnlockPrompt prompt,
             bool& failed) {
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS | (prompt == UnlockPrompt::allowed ? SECRET_SEARCH_UNLOCK : 0));
    GError* raw_error = nullptr;
    const auto deadline = deadline_for(prompt);
    GList* items = secret_service_search_sync(service, &schema_for(application_id), attributes, flags,
                                              deadline ? deadline->get() : nullptr, &raw_error);
    if (raw_error) {
        ErrorRef error(raw_error);
        failed = true;
        return nullptr;
    }
    return Items(items);
}

// The first unlocked item's token among `items`; `locked` tells whether a locked one was passed over.
std::optional<std::string> first_token(GList* items, bool& locked) {
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (!value) continue;
        const gchar* text = secret_value_get_text(value);
        std::optional<std::string> token;
        if (text && *text) token = std::string(text);
        secret_value_unref(value);
        if (token) return token;
    }
    return std::nullopt;
}

}  // namespace

CredentialStore::Lookup CredentialStore::lookup(const TokenScope& scope, UnlockPrompt prompt) const {
    Lookup found;
    ServiceRef service = connect();
    if (!service) return found;
    found.available = true;

    bool failed = false;
    Attributes attributes = scoped_token(scope);
    Items items = search(service.get(), application_id_, attributes.get(), prompt, failed);
    // A store that answers but will not search counts as holding nothing usable.
    if (failed) {
        found.locked = true;
        return found;
    }
    found.token = first_token(items.get(), found.locked);
    if (found.token || !scope.adopts_unscoped) {
        if (found.token) found.locked = false;
        return found;
    }

    // A token kept before tokens were scoped moves into this scope once.
    Attributes every = any_token();
    Items all = search(service.get(), application_id_, every.get(), prompt, failed);
    if (failed) return found;
    GList* unscoped = nullptr;
    for (GList* entry = all.get(); entry; entry = entry->next) {
        if (is_unscoped(static_cast<SecretItem*>(entry->data))) unscoped = g_list_append(unscoped, entry->data);
    }
    found.token = first_token(unscoped, found.locked);
    if (found.token && store(scope, *found.token, prompt)) {
        for (GList* entry = unscoped; entry; entry = entry->next) {
            // A removal that fails leaves the old item to move again at the next read.
            (void)secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, nullptr);
        }
    }
    g_list_free(unscoped);
    if (found.token) found.locked = false;
    return found;
}

Status CredentialStore::store(const TokenScope& scope, const std::string& token, UnlockPrompt prompt) const {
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
    Attributes attributes = scoped_token(scope);
    const std::string label = application_id_ + " account token for " + scope.account_site;
    const auto deadline = deadline_for(prompt);
    secret_service_store_sync(service.get(), &schema_for(application_id_), attributes.get(), SECRET_COLLECTION_DEFAULT,
                              label.c_str(), value, deadline ? deadline->get() : nullptr, &raw_error);
    secret_value_unref(value);
    if (raw_error) return store_error(raw_error);
    return ok();
}

Status CredentialStore::clear(const TokenScope& scope) const {
    ServiceRef service = connect();
    if (!service) return ok();
    GError* raw_error = nullptr;
    Attributes attributes = scoped_token(scope);
    secret_service_clear_sync(service.get(), &schema_for(application_id_), attributes.get(), nullptr, &raw_error);
    if (raw_error) return store_error(raw_error);
    if (!scope.adopts_unscoped) return ok();
    // Otherwise the next read would move an old unscoped token in again.
    bool failed = false;
    Attributes every = any_token();
    Items all = search(service.get(), application_id_, every.get(), UnlockPrompt::never, failed);
    for (GList* entry = all.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (!is_unscoped(item)) continue;
        if (!secret_item_delete_sync(item, nullptr, &raw_error)) return store_error(raw_error);
    }
    return ok();
}

}  // namespace corvane
