// Where share passwords live: the user's Secret Service keyring, one item per share and target,
// never the share file. When no Secret Service answers, an in-memory store keeps them for the
// run only.
//
// Thread contract: every call may come from any thread; each implementation locks what it
// shares. Calls into the keyring are bounded by a time-out, so a hung keyring fails the call
// instead of hanging its caller. Passwords are never logged.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class SecretTarget { kPrimary, kFailover };

class ICredentialStore {
 public:
  virtual ~ICredentialStore() = default;
  // True when the store can keep passwords now (reachable and unlocked).
  virtual bool Available() = 0;
  // Sets the password of one share's target, replacing an older one. True when stored.
  virtual bool Store(int shareId, SecretTarget target, const std::string& password) = 0;
  // The password of one share's target; nullopt when there is none or the store cannot answer.
  virtual std::optional<std::string> Lookup(int shareId, SecretTarget target) = 0;
  // Removes the password of one share's target. True when none is left (also when there was
  // none); false when the store could not be reached.
  virtual bool Remove(int shareId, SecretTarget target) = 0;
  // Removes the passwords of every share whose identifier is not in shareIds.
  virtual void RemoveAllExcept(const std::vector<int>& shareIds) = 0;
  // False for a store whose passwords end with the run (the fallback without a Secret Service).
  virtual bool KeepsPasswords() const { return true; }
};

// Passwords in process memory; for tests and for runs without a Secret Service.
class MemoryCredentialStore : public ICredentialStore {
 public:
  // keepsPasswords false: the run's fallback store, whose passwords are gone at program end.
  explicit MemoryCredentialStore(bool keepsPasswords = true) : keepsPasswords_(keepsPasswords) {}
  bool Available() override { return true; }
  bool KeepsPasswords() const override { return keepsPasswords_; }
  bool Store(int shareId, SecretTarget target, const std::string& password) override;
  std::optional<std::string> Lookup(int shareId, SecretTarget target) override;
  bool Remove(int shareId, SecretTarget target) override;
  void RemoveAllExcept(const std::vector<int>& shareIds) override;
  size_t Size();

 private:
  const bool keepsPasswords_;
  std::mutex mutex_;  // guards entries_
  std::map<std::pair<int, SecretTarget>, std::string> entries_;
};

// The Secret Service (libsecret): items of the schema kSchemaName with the attributes
// "share-id" (the identifier as decimal text) and "target" ("primary" / "failover"), stored in
// the default collection.
class SecretServiceStore : public ICredentialStore {
 public:
  static constexpr const char* kSchemaName = "org.tamrik.Orbelin.Password";
  explicit SecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool Available() override;
  bool Store(int shareId, SecretTarget target, const std::string& password) override;
  std::optional<std::string> Lookup(int shareId, SecretTarget target) override;
  bool Remove(int shareId, SecretTarget target) override;
  void RemoveAllExcept(const std::vector<int>& shareIds) override;

 private:
  const std::chrono::milliseconds timeout_;
};

// The Secret Service store when one answers; otherwise an in-memory store, and one line on
// standard error saying so.
std::unique_ptr<ICredentialStore> MakeCredentialStore();

}  // namespace platform
