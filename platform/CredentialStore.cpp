#include "platform/CredentialStore.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

namespace platform {

// ---- MemoryCredentialStore ----

bool MemoryCredentialStore::Store(int shareId, SecretTarget target, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[{shareId, target}] = password;
  return true;
}

std::optional<std::string> MemoryCredentialStore::Lookup(int shareId, SecretTarget target) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find({shareId, target});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::Remove(int shareId, SecretTarget target) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase({shareId, target});
  return true;
}

void MemoryCredentialStore::RemoveAllExcept(const std::vector<int>& shareIds) {
  std::set<int> keep(shareIds.begin(), shareIds.end());
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = keep.count(it->first.first) ? std::next(it) : entries_.erase(it);
  }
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

Attributes KeyOf(int shareId, SecretTarget target) {
  std::string id = std::to_string(shareId);
  return Attributes(secret_attributes_build(Schema(), "share-id", id.c_str(), "target",
                                            TargetName(target), nullptr));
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

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

bool SecretServiceStore::Available() {
  SecretService* service = nullptr;
  {
    BoundedCall call(timeout_);
    secret_service_get(SECRET_SERVICE_NONE, call.Cancellable(), call.Callback(), call.UserData());
    GAsyncResult* res = call.Wait();
    if (!res) return false;
    GError* err = nullptr;
    service = secret_service_get_finish(res, &err);
    Drop(err);
  }
  if (!service) return false;
  bool unlocked = false;
  {
    BoundedCall call(timeout_);
    secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                call.Cancellable(), call.Callback(), call.UserData());
    GAsyncResult* res = call.Wait();
    if (res) {
      GError* err = nullptr;
      SecretCollection* collection = secret_collection_for_alias_finish(res, &err);
      Drop(err);
      if (collection) {
        unlocked = !secret_collection_get_locked(collection);
        g_object_unref(collection);
      }
    }
  }
  g_object_unref(service);
  return unlocked;
}

bool SecretServiceStore::Store(int shareId, SecretTarget target, const std::string& password) {
  Attributes key = KeyOf(shareId, target);
  std::string label = "ORBELIN share " + std::to_string(shareId) + " " + TargetName(target);
  // Binary form: the bytes are kept exactly, whatever their encoding.
  SecretValue* value =
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  BoundedCall call(timeout_);
  secret_password_storev_binary(Schema(), key.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                value, call.Cancellable(), call.Callback(), call.UserData());
  secret_value_unref(value);
  GAsyncResult* res = call.Wait();
  if (!res) return false;
  GError* err = nullptr;
  bool ok = secret_password_store_finish(res, &err);
  Drop(err);
  return ok;
}

std::optional<std::string> SecretServiceStore::Lookup(int shareId, SecretTarget target) {
  Attributes key = KeyOf(shareId, target);
  BoundedCall call(timeout_);
  secret_password_lookupv(Schema(), key.get(), call.Cancellable(), call.Callback(),
                          call.UserData());
  GAsyncResult* res = call.Wait();
  if (!res) return std::nullopt;
  GError* err = nullptr;
  SecretValue* value = secret_password_lookup_binary_finish(res, &err);
  Drop(err);
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> password(std::in_place, bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return password;
}

bool SecretServiceStore::Remove(int shareId, SecretTarget target) {
  Attributes key = KeyOf(shareId, target);
  BoundedCall call(timeout_);
  secret_password_clearv(Schema(), key.get(), call.Cancellable(), call.Callback(), call.UserData());
  GAsyncResult* res = call.Wait();
  if (!res) return false;
  GError* err = nullptr;
  secret_password_clear_finish(res, &err);  // false without an error: there was none
  bool ok = err == nullptr;
  Drop(err);
  return ok;
}

void SecretServiceStore::RemoveAllExcept(const std::vector<int>& shareIds) {
  std::set<int> keep(shareIds.begin(), shareIds.end());
  std::set<int> stale;
  {
    Attributes all(secret_attributes_build(Schema(), nullptr));
    BoundedCall call(timeout_);
    secret_password_searchv(Schema(), all.get(), SECRET_SEARCH_ALL, call.Cancellable(),
                            call.Callback(), call.UserData());
    GAsyncResult* res = call.Wait();
    if (!res) return;
    GError* err = nullptr;
    GList* items = secret_password_search_finish(res, &err);
    Drop(err);
    for (GList* l = items; l; l = l->next) {
      GHashTable* attrs = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
      auto* id = static_cast<const char*>(g_hash_table_lookup(attrs, "share-id"));
      char* end = nullptr;
      long n = id ? std::strtol(id, &end, 10) : 0;
      // Only items whose identifier reads as a number are ours to judge.
      if (id && *id && end && *end == '\0' && !keep.count(static_cast<int>(n))) {
        stale.insert(static_cast<int>(n));
      }
      g_hash_table_unref(attrs);
    }
    g_list_free_full(items, g_object_unref);
  }
  for (int id : stale) {
    Remove(id, SecretTarget::kPrimary);
    Remove(id, SecretTarget::kFailover);
  }
}

std::unique_ptr<ICredentialStore> MakeCredentialStore() {
  auto keyring = std::make_unique<SecretServiceStore>();
  if (keyring->Available()) return keyring;
  static std::once_flag reported;
  std::call_once(reported, [] {
    std::fputs(
        "ORBELIN: no Secret Service answers; passwords are kept in memory for this run only\n",
        stderr);
  });
  return std::make_unique<MemoryCredentialStore>(/*keepsPasswords=*/false);
}

}  // namespace platform
