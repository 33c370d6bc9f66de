#include "platform/CredentialStore.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Notice.h"

namespace platform {

// ---- MemoryCredentialStore ----

bool MemoryCredentialStore::Store(const SecretKey& key, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[key] = password;
  return true;
}

std::optional<std::string> MemoryCredentialStore::Lookup(const SecretKey& key, bool* answered) {
  if (answered) *answered = true;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::Remove(const SecretKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
  return true;
}

bool MemoryCredentialStore::RemoveAllExcept(const std::string& folder,
                                            const std::vector<int>& shareIds) {
  std::set<int> keep(shareIds.begin(), shareIds.end());
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool stale = it->first.folder == folder && !keep.count(it->first.shareId);
    it = stale ? entries_.erase(it) : std::next(it);
  }
  return true;
}

size_t MemoryCredentialStore::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// ---- SecretServiceStore ----

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {SecretServiceStore::kSchemaName,
                                      SECRET_SCHEMA_NONE,
                                      {{"share-id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"data-folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

const char* TargetName(SecretTarget target) {
  return target == SecretTarget::kPrimary ? "primary" : "failover";
}

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

constexpr const char* kFolderAttribute = "data-folder";

// The item of one folder's share and target.
Attributes KeyOf(const SecretKey& key) {
  std::string id = std::to_string(key.shareId);
  return Attributes(secret_attributes_build(Schema(), "share-id", id.c_str(), "target",
                                            TargetName(key.target), kFolderAttribute,
                                            key.folder.c_str(), nullptr));
}

// Every item of the share and target, whatever its folder (the older items have none).
Attributes AnyFolderOf(const SecretKey& key) {
  std::string id = std::to_string(key.shareId);
  return Attributes(secret_attributes_build(Schema(), "share-id", id.c_str(), "target",
                                            TargetName(key.target), nullptr));
}

// One asynchronous libsecret call, run on a private main context that is this thread's default
// for the call, so any thread may make it. Past the time-out the call is cancelled; a call that
// does not even end then is abandoned, and its state lives on until its callback comes.
class BoundedCall {
 public:
  explicit BoundedCall(std::chrono::milliseconds timeout)
      : state_(std::make_shared<State>()), timeout_(timeout) {
    g_main_context_push_thread_default(state_->context);
  }
  ~BoundedCall() {
    g_main_context_pop_thread_default(state_->context);
    if (result_) g_object_unref(result_);
  }
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;

  GCancellable* Cancellable() const { return state_->cancellable; }
  GAsyncReadyCallback Callback() const { return &BoundedCall::Done; }
  // Hands the callback its own reference to the state.
  gpointer UserData() const { return new std::shared_ptr<State>(state_); }

  // The call's result, or nullptr when it was abandoned.
  GAsyncResult* Wait() {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout_;
    bool cancelled = false;
    // Wakes the loop up regularly, so the deadline is seen even when nothing else happens.
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, state_->context);
    while (!state_->result) {
      if (Clock::now() >= deadline) {
        if (cancelled) break;
        g_cancellable_cancel(state_->cancellable);
        cancelled = true;
        deadline = Clock::now() + std::chrono::milliseconds(500);
      }
      g_main_context_iteration(state_->context, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    result_ = state_->result ? G_ASYNC_RESULT(g_object_ref(state_->result)) : nullptr;
    return result_;
  }

 private:
  struct State {
    GMainContext* context = g_main_context_new();
    GCancellable* cancellable = g_cancellable_new();
    GAsyncResult* result = nullptr;
    ~State() {
      if (result) g_object_unref(result);
      g_object_unref(cancellable);
      g_main_context_unref(context);
    }
  };
  static void Done(GObject*, GAsyncResult* res, gpointer data) {
    auto* state = static_cast<std::shared_ptr<State>*>(data);
    (*state)->result = G_ASYNC_RESULT(g_object_ref(res));
    delete state;
  }

  std::shared_ptr<State> state_;
  std::chrono::milliseconds timeout_;
  GAsyncResult* result_ = nullptr;
};

// Errors are dropped without their text: a message might quote an attribute, never a password,
// but the caller needs no more than the result.
void Drop(GError* err) {
  if (err) g_error_free(err);
}

struct ObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Collection = std::unique_ptr<SecretCollection, ObjectUnref>;

struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// The process's Secret Service connection; nullptr when none answers in time.
Service GetService(std::chrono::milliseconds timeout, SecretServiceFlags flags) {
  BoundedCall call(timeout);
  secret_service_get(flags, call.Cancellable(), call.Callback(), call.UserData());
  GAsyncResult* res = call.Wait();
  if (!res) return nullptr;
  GError* err = nullptr;
  Service service(secret_service_get_finish(res, &err));
  Drop(err);
  return service;
}

// The collection passwords are stored in; nullptr when there is none or it does not answer.
Collection DefaultCollection(SecretService* service, std::chrono::milliseconds timeout) {
  BoundedCall call(timeout);
  secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                              call.Cancellable(), call.Callback(), call.UserData());
  GAsyncResult* res = call.Wait();
  if (!res) return nullptr;
  GError* err = nullptr;
  Collection collection(secret_collection_for_alias_finish(res, &err));
  Drop(err);
  return collection;
}

// The items of our schema that hold every attribute given, locked ones included; never unlocks
// anything (no prompt). With loadSecrets the unlocked items' secrets come along. False when the
// search could not be made.
bool Search(SecretService* service, GHashTable* attributes, bool loadSecrets,
            std::chrono::milliseconds timeout, ItemList* out) {
  int flags = SECRET_SEARCH_ALL;
  if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  BoundedCall call(timeout);
  secret_service_search(service, Schema(), attributes, static_cast<SecretSearchFlags>(flags),
                        call.Cancellable(), call.Callback(), call.UserData());
  GAsyncResult* res = call.Wait();
  if (!res) return false;
  GError* err = nullptr;
  out->items = secret_service_search_finish(service, res, &err);
  const bool ok = err == nullptr;
  Drop(err);
  return ok;
}

// The item's attribute, or nullopt when it has none of that name.
std::optional<std::string> AttributeOf(SecretItem* item, const char* name) {
  GHashTable* attrs = secret_item_get_attributes(item);
  if (!attrs) return std::nullopt;
  auto* value = static_cast<const char*>(g_hash_table_lookup(attrs, name));
  std::optional<std::string> result;
  if (value) result = value;
  g_hash_table_unref(attrs);
  return result;
}

bool DeleteItem(SecretItem* item, std::chrono::milliseconds timeout) {
  BoundedCall call(timeout);
  secret_item_delete(item, call.Cancellable(), call.Callback(), call.UserData());
  GAsyncResult* res = call.Wait();
  if (!res) return false;
  GError* err = nullptr;
  const bool ok = secret_item_delete_finish(item, res, &err);
  Drop(err);
  return ok;
}

// Removes the items of this share and target written before items carried their data folder.
bool DeleteFolderless(SecretService* service, const SecretKey& key,
                      std::chrono::milliseconds timeout) {
  ItemList found;
  Attributes any = AnyFolderOf(key);
  if (!Search(service, any.get(), false, timeout, &found)) return false;
  bool ok = true;
  for (GList* l = found.items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (!AttributeOf(item, kFolderAttribute)) ok = DeleteItem(item, timeout) && ok;
  }
  return ok;
}

// The password of the first unlocked item that holds one. *locked is set when an item was found
// but locked.
std::optional<std::string> SecretOf(GList* items, bool folderless, bool* locked) {
  for (GList* l = items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (folderless && AttributeOf(item, kFolderAttribute)) continue;
    if (secret_item_get_locked(item)) {
      *locked = true;
      continue;
    }
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
      *locked = true;  // listed but its secret could not be had
      continue;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> password(std::in_place, bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return password;
  }
  return std::nullopt;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

KeyringState SecretServiceStore::State() {
  Service service = GetService(timeout_, SECRET_SERVICE_NONE);
  if (!service) return KeyringState::kAbsent;
  Collection collection = DefaultCollection(service.get(), timeout_);
  // No default collection: nowhere to keep passwords without asking the desktop to make one.
  if (!collection) return KeyringState::kAbsent;
  return secret_collection_get_locked(collection.get()) ? KeyringState::kLocked
                                                        : KeyringState::kOpen;
}

bool SecretServiceStore::Store(const SecretKey& key, const std::string& password) {
  Attributes attrs = KeyOf(key);
  std::string label = "ORBELIN share " + std::to_string(key.shareId) + " " + TargetName(key.target);
  // Binary form: the bytes are kept exactly, whatever their encoding.
  SecretValue* value =
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  bool ok = false;
  {
    BoundedCall call(timeout_);
    secret_password_storev_binary(Schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  value, call.Cancellable(), call.Callback(), call.UserData());
    secret_value_unref(value);
    GAsyncResult* res = call.Wait();
    if (!res) return false;
    GError* err = nullptr;
    ok = secret_password_store_finish(res, &err);
    Drop(err);
  }
  if (!ok) return false;
  // The folder's own item now stands for the older one, which would otherwise outlive it.
  if (Service service = GetService(timeout_, SECRET_SERVICE_NONE)) {
    DeleteFolderless(service.get(), key, timeout_);
  }
  return true;
}

std::optional<std::string> SecretServiceStore::Lookup(const SecretKey& key, bool* answered) {
  if (answered) *answered = false;
  Service service = GetService(timeout_, SECRET_SERVICE_OPEN_SESSION);
  if (!service) return std::nullopt;
  bool locked = false;
  {
    ItemList own;
    Attributes attrs = KeyOf(key);
    if (!Search(service.get(), attrs.get(), true, timeout_, &own)) return std::nullopt;
    std::optional<std::string> password = SecretOf(own.items, false, &locked);
    if (password) {
      if (answered) *answered = true;
      return password;
    }
  }
  // Nothing of this folder's own: an item from before items carried their folder.
  ItemList older;
  Attributes any = AnyFolderOf(key);
  if (!Search(service.get(), any.get(), true, timeout_, &older)) return std::nullopt;
  std::optional<std::string> password = SecretOf(older.items, true, &locked);
  if (answered) *answered = password.has_value() || !locked;
  return password;
}

bool SecretServiceStore::Remove(const SecretKey& key) {
  Attributes attrs = KeyOf(key);
  {
    BoundedCall call(timeout_);
    secret_password_clearv(Schema(), attrs.get(), call.Cancellable(), call.Callback(),
                           call.UserData());
    GAsyncResult* res = call.Wait();
    if (!res) return false;
    GError* err = nullptr;
    secret_password_clear_finish(res, &err);  // false without an error: there was none
    const bool ok = err == nullptr;
    Drop(err);
    if (!ok) return false;
  }
  Service service = GetService(timeout_, SECRET_SERVICE_NONE);
  return service && DeleteFolderless(service.get(), key, timeout_);
}

bool SecretServiceStore::RemoveAllExcept(const std::string& folder,
                                         const std::vector<int>& shareIds) {
  Service service = GetService(timeout_, SECRET_SERVICE_NONE);
  if (!service) return false;
  std::set<int> keep(shareIds.begin(), shareIds.end());
  ItemList all;
  Attributes none(secret_attributes_build(Schema(), nullptr));
  if (!Search(service.get(), none.get(), false, timeout_, &all)) return false;
  bool ok = true;
  for (GList* l = all.items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    // Only this folder's items, and the older ones that name no folder, are ours to judge.
    std::optional<std::string> itemFolder = AttributeOf(item, kFolderAttribute);
    if (itemFolder && *itemFolder != folder) continue;
    std::optional<std::string> id = AttributeOf(item, "share-id");
    char* end = nullptr;
    const long n = id ? std::strtol(id->c_str(), &end, 10) : 0;
    // Only items whose identifier reads as a number are ours to judge.
    if (!id || id->empty() || !end || *end != '\0' || keep.count(static_cast<int>(n))) continue;
    ok = DeleteItem(item, timeout_) && ok;
  }
  return ok;
}

bool SecretServiceStore::RequestUnlock() {
  Service service = GetService(timeout_, SECRET_SERVICE_NONE);
  if (!service) return false;
  Collection collection = DefaultCollection(service.get(), timeout_);
  if (!collection || !secret_collection_get_locked(collection.get())) return false;
  // The Secret Service's own Unlock, then its prompt, on the process's connection: the prompt
  // belongs to the connection that asked and lives as long as it does. Its answer (the
  // Completed signal) is not waited for: the keyring's state shows it.
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get()));
  const gchar* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  const gint ms = static_cast<gint>(timeout_.count());
  GError* err = nullptr;
  const gchar* objects[] = {path, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "Unlock", g_variant_new("(^ao)", objects), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE,
      ms, nullptr, &err);
  Drop(err);
  if (!reply) return false;
  const gchar* prompt = nullptr;
  g_variant_get(reply, "(@ao&o)", nullptr, &prompt);
  bool asked = false;
  if (prompt && std::string(prompt) != "/") {
    err = nullptr;
    GVariant* shown = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", prompt, "org.freedesktop.Secret.Prompt", "Prompt",
        g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, ms, nullptr, &err);
    Drop(err);
    if (shown) {
      asked = true;
      g_variant_unref(shown);
    }
  }
  g_variant_unref(reply);
  return asked;
}

std::unique_ptr<ICredentialStore> MakeCredentialStore() {
  auto keyring = std::make_unique<SecretServiceStore>();
  if (keyring->State() != KeyringState::kAbsent) return keyring;
  SayOnce(Notice::kNoKeyring,
          "no Secret Service answers; passwords are kept in memory for this run only");
  return std::make_unique<MemoryCredentialStore>(/*keepsPasswords=*/false);
}

}  // namespace platform
