// Where share passwords live: the user's Secret Service keyring, one item per data folder, share
// and target, never the share file. When no Secret Service answers, an in-memory store keeps them
// for the run only. A locked keyring is a keyring: it is asked to unlock only on request, never by
// a lookup, so no call of this interface brings up a prompt on its own.
//
// Thread contract: every call may come from any thread; each implementation locks what it
// shares. Calls into the keyring are bounded by a time-out, so a hung keyring fails the call
// instead of hanging its caller, and none of them waits for a prompt. Passwords are never logged.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

enum class SecretTarget { kPrimary, kFailover };

// One password: the data folder whose share file names the share (an absolute path, so two data
// folders with the same share identifiers keep their own), the share's identifier and its target.
struct SecretKey {
  std::string folder;
  int shareId = 0;
  SecretTarget target = SecretTarget::kPrimary;
  bool operator<(const SecretKey& o) const {
    return std::tie(folder, shareId, target) < std::tie(o.folder, o.shareId, o.target);
  }
};

enum class KeyringState {
  kOpen,    // passwords can be read and stored now
  kLocked,  // the keyring is there but locked (or does not answer for a moment)
  kAbsent,  // no Secret Service
};

class ICredentialStore {
 public:
  virtual ~ICredentialStore() = default;
  // Looks at the store now (a few cheap calls; never a prompt).
  virtual KeyringState State() = 0;
  bool Available() { return State() == KeyringState::kOpen; }
  // Sets the password of one share's target, replacing an older one. True when stored.
  virtual bool Store(const SecretKey& key, const std::string& password) = 0;
  // The password of one share's target; nullopt when there is none or the store cannot answer.
  // *answered tells the two apart: false when the store could not answer (locked, gone).
  virtual std::optional<std::string> Lookup(const SecretKey& key, bool* answered = nullptr) = 0;
  // Removes the password of one share's target. True when none is left (also when there was
  // none); false when the store could not be reached.
  virtual bool Remove(const SecretKey& key) = 0;
  // Removes the passwords of every share of `folder` whose identifier is not in shareIds;
  // other folders' passwords stay. False when the store could not be reached.
  virtual bool RemoveAllExcept(const std::string& folder, const std::vector<int>& shareIds) = 0;
  // Asks the keyring to unlock itself (the desktop's own prompt) and returns without waiting for
  // the answer; the keyring's State shows when it has opened. False when the request could not
  // be made (nothing locked, no keyring).
  virtual bool RequestUnlock() { return false; }
  // False for a store whose passwords end with the run (the fallback without a Secret Service).
  virtual bool KeepsPasswords() const { return true; }
};

// Passwords in process memory; for tests and for runs without a Secret Service.
class MemoryCredentialStore : public ICredentialStore {
 public:
  // keepsPasswords false: the run's fallback store, whose passwords are gone at program end.
  explicit MemoryCredentialStore(bool keepsPasswords = true) : keepsPasswords_(keepsPasswords) {}
  KeyringState State() override { return KeyringState::kOpen; }
  bool KeepsPasswords() const override { return keepsPasswords_; }
  bool Store(const SecretKey& key, const std::string& password) override;
  std::optional<std::string> Lookup(const SecretKey& key, bool* answered = nullptr) override;
  bool Remove(const SecretKey& key) override;
  bool RemoveAllExcept(const std::string& folder, const std::vector<int>& shareIds) override;
  size_t Size();

 private:
  const bool keepsPasswords_;
  std::mutex mutex_;  // guards entries_
  std::map<SecretKey, std::string> entries_;
};

// The Secret Service (libsecret): items of the schema kSchemaName with the attributes
// "share-id" (the identifier as decimal text), "target" ("primary" / "failover") and
// "data-folder" (the folder's absolute path), stored in the default collection. Items written
// before the data folder was recorded (no "data-folder") are read when the folder has none of
// its own, and taken over by the first save of that share and target.
class SecretServiceStore : public ICredentialStore {
 public:
  static constexpr const char* kSchemaName = "org.tamrik.Orbelin.Password";
  explicit SecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  KeyringState State() override;
  bool Store(const SecretKey& key, const std::string& password) override;
  std::optional<std::string> Lookup(const SecretKey& key, bool* answered = nullptr) override;
  bool Remove(const SecretKey& key) override;
  bool RemoveAllExcept(const std::string& folder, const std::vector<int>& shareIds) override;
  bool RequestUnlock() override;

 private:
  const std::chrono::milliseconds timeout_;
};

// The Secret Service store when one answers, locked or not; otherwise an in-memory store for the
// run, which is said once (Notice kNoKeyring).
std::unique_ptr<ICredentialStore> MakeCredentialStore();

}  // namespace platform
