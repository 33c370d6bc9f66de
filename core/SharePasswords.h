// The share passwords on their way between the share file, the monitors and the keyring.
//
// A password leaves share.dat only once a lasting keyring holds it: an older file's complemented
// password field is written back as the file had it until the keyring has taken the password and
// given it back. A locked keyring is a keyring: what it holds is read when it opens, and what the
// user types meanwhile is stored then; nothing is thrown away because the keyring could not
// answer. Every keyring item belongs to one data folder, so two folders with the same share
// identifiers keep their own passwords.
//
// While anything waits for a locked keyring, a watcher thread of this object looks at the keyring
// now and then and whenever a monitor is about to bind a share whose password waits; in the tray
// program it first asks the keyring once to unlock itself (its own prompt, never waited for).
// Passwords that arrive are picked up by each monitor before its next bind (Take).
//
// Thread contract: every operation may be called from any thread. Begin, Resolve, Adopt and
// EndLoad are the share list's load; Shown, Edited and Forget come under the list lock; Save runs
// beside them (the list's saves one at a time), so it applies only what it knew of when it
// began. Take is the monitors', called under a share's view lock; it never blocks on the
// keyring. Locks: io_ (one keyring sequence at a time: a save's, a look's)
// before mutex_ (the state below); mutex_ is taken last of all the program's locks and nothing
// is called while it is held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ShareMonitor.h"
#include "core/ShareRecord.h"
#include "platform/CredentialStore.h"

class CSharePasswords final : public ILatePasswords {
 public:
  // The password fields of one record as the share file held them.
  struct FileFields {
    char field[2][42];  // primary, failover
  };
  // One share of a save: the share (its monitor, as a token) and its record with plain passwords.
  struct Share {
    const void* owner;
    ShareRecord record;
  };

  // store must outlive this object.
  explicit CSharePasswords(platform::ICredentialStore& store);
  // Stops the watcher (a look in progress ends first; each keyring call is bounded).
  ~CSharePasswords() override;
  CSharePasswords(const CSharePasswords&) = delete;
  CSharePasswords& operator=(const CSharePasswords&) = delete;

  // The tray program may ask the keyring once per run to unlock itself; headless never does.
  void SetMayAskToUnlock(bool may);

  // A new load of the share file of dataFolder: everything of the previous load is forgotten.
  void Begin(const std::string& dataFolder);
  // One record as the file holds it. Both passwords are put in plain form: an older complemented
  // field decoded, else the keyring's password when the keyring is open, else empty (the target
  // then waits for the keyring). Returns the fields as the file held them, for Adopt. Sets
  // *decoded when a complemented field was decoded.
  FileFields Resolve(ShareRecord& rec, bool* decoded);
  // The share (its monitor) now holds the record that Resolve returned these fields for.
  void Adopt(const void* owner, const FileFields& fields);
  // The load is complete: says that passwords wait when they do, and starts the watcher.
  void EndLoad();

  // A record handed out to the share sheet: passwords that have arrived are filled in, and an
  // empty password of a target that still waits is marked as shown empty.
  void Shown(ShareRecord& rec);
  // An existing share (owner) is about to take `incoming` (the sheet's record). A password left
  // empty on a target shown empty while it waited is no edit: incoming takes the share's current
  // one (`current`), and the target keeps waiting if it still does. Any other password is the
  // user's: it no longer waits, and arriving passwords do not replace it; one the user cleared
  // takes the older complemented field along.
  void Edited(const void* owner, ShareRecord& incoming, const ShareRecord& current);
  // The share was removed. sameIdLeft: another share of the list has the same identifier.
  void Forget(const void* owner, int shareId, bool sameIdLeft);

  // Writes the share file at path for these shares, in this order, and brings the keyring in
  // step: every password is stored and read back, and only a password the keyring gave back
  // leaves an older complemented field; an empty password removes the keyring's item, and items
  // of this folder's shares no longer listed go once the new file is in place. What a locked
  // keyring cannot take now is kept and stored when it opens. Targets still waiting are left
  // alone. False, with the reason in *error, when the file could not be replaced (the previous
  // file stays).
  bool Save(const std::string& path, const std::vector<Share>& shares, std::string* error);
  // Complemented fields are kept in the file while a lasting keyring is there to take them: the
  // share list saves at its end so they move once the keyring holds them.
  bool HoldsLegacy();
  // Passwords wait for the keyring: to be read, or to be stored.
  bool Waiting();

  // ILatePasswords, for the monitors.
  bool Take(int shareId, int& seen, char (&primary)[42], char (&failover)[42]) override;

 private:
  using Key = std::pair<int, int>;  // share identifier, target (0 primary, 1 failover)
  struct Legacy {
    bool held[2] = {false, false};
    char raw[2][42] = {};
  };

  platform::SecretKey KeyOf(const Key& key) const;
  void StartWatcher();
  void WatchLoop();
  void Look();
  bool SomethingWaitsLocked() const;
  void SayWaiting();

  platform::ICredentialStore& store_;

  std::mutex io_;  // held through a save's and a look's keyring calls

  mutable std::mutex mutex_;
  // Guarded by mutex_:
  std::string folder_;                  // the data folder, absolute
  bool openAtBegin_ = false;            // the keyring answered at the load's start
  std::set<Key> unread_;                // not read from the keyring yet (it was locked)
  std::set<Key> needy_;                 // unread and needing a password to bind (a user name)
  std::set<Key> shownUnread_;           // handed to the share sheet empty while unread
  std::map<Key, std::string> arrived_;  // read after the load, for the monitors to take
  std::map<Key, std::string> pending_;  // for a locked keyring to store (empty: to remove)
  std::optional<std::vector<int>> pendingKeep_;  // the identifiers a locked keyring keeps
  std::map<const void*, Legacy> legacy_;         // complemented fields still to keep
  bool mayAsk_ = false;
  bool asked_ = false;  // the unlock was asked for in this run
  bool stop_ = false;
  bool poked_ = false;  // a monitor is about to bind a share whose password waits
  std::chrono::steady_clock::time_point lastLook_{};
  std::condition_variable wake_;
  std::thread watcher_;  // started by the first wait

  std::atomic<int> generation_{0};  // grows with every arrival
  std::atomic<int> unreadCount_{0};
};
