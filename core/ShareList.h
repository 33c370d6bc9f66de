// The program's watched shares, one CShareMonitor each, and the single entry point through which
// the rest of the program reaches them: the share file, adding, updating and removing shares, the
// global monitor settings, the status window, the status list and drive combo, and the manual
// connect, disconnect and failover. It also holds the program's event log, its shared drive
// operations and its action list.
//
// Thread contract: every operation may be called from any thread, and none of them waits for a
// server, a monitor's pass or a keyring unless it says so. Reading (IsConnected, HasFailover,
// GetShare, FillList, RefreshRow, StatusOf, FillDriveCombo) takes the list lock and the shares'
// view locks, which nothing slow ever holds, so it returns at once whatever the servers do.
// Acting comes in two forms: the ...Async operations return at once and call their `done`
// callback later, on a thread of the list or of the share's monitor (never the caller's, except
// when there is nothing to do: no such share or a list that is not loaded, where `done` runs
// before the call returns); `done` must return at once, so a window posts the result to its own
// thread and drops it when the window has gone (nothing else depends on the callback running).
// The plain forms (DisconnectDrive, RemoveShare, Save, ...) do the same and wait for the result:
// for callers that may wait (tests, the end of the program), never from a `done` callback.
// A manual operation runs on the share's monitor thread, after a pass in progress and after the
// operations queued on that share before it. Removals and saves run on the list's own worker,
// one after another. Lock order: this list, a share's notification lock, a share's view lock;
// the save lock before the list lock; drive operations and the event log are taken only by the
// monitors and the workers, never under the list lock.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DriveOps.h"
#include "core/ShareListView.h"
#include "core/ShareMonitor.h"
#include "core/SharePasswords.h"
#include "core/ShareRecord.h"
#include "core/TaskQueue.h"
#include "platform/CredentialStore.h"
#include "platform/DriveEnv.h"
#include "platform/SystemLog.h"
#include "reporting/ActionList.h"
#include "reporting/EventLog.h"

// What the share list works with besides the drive environment; empty members mean the real
// ones. Tests hand in a memory credential store, a recording system log and a virtual clock.
struct ShareListParts {
  platform::ISystemLog* systemLog = nullptr;    // not owned; nullptr: the real sink
  platform::ICredentialStore* store = nullptr;  // not owned; nullptr: the keyring, at first Load
  MonitorHooks hooks;                           // clock and sound of every monitor
};

class CShareList {
 public:
  // Drive operations on the system's drive folder at its default place, until SetDriveEnv.
  CShareList();
  explicit CShareList(platform::DriveEnv env, ShareListParts parts = {});
  // Clears the list (stopping every monitor, saving when changed), then releases the action
  // list, the drive operations and the event log, in that order.
  virtual ~CShareList();
  CShareList(const CShareList&) = delete;
  CShareList& operator=(const CShareList&) = delete;

  // Replaces the drive environment (the drive folder comes from the settings, which load after
  // the list exists). Only while no share exists; false otherwise.
  bool SetDriveEnv(platform::DriveEnv env);
  // 0: every share gets drive operations of its own; otherwise all share one. For shares created
  // afterwards.
  void SetThreadMode(int threadMode);

  // Reads dataFolder/share.dat (clearing the list first when loaded), one started monitor per
  // record, held by the order rule. False when the file has a wrong size or cannot be read or
  // created; the list then stays not loaded.
  bool Load(const std::string& dataFolder);
  // Rewrites the share file when the list is loaded and changed. Writes outside the list lock
  // (the keyring may take its time); saves run one at a time. A failure is said once per run
  // (Notice kShareSaveFailed) and its reason kept for SaveError.
  bool Save();
  // Why the last save failed; empty after a successful one.
  std::string SaveError();
  // Save on the list's worker; `done` gets its result (true: written).
  void SaveAsync(std::function<void(bool written)> done = {});
  // Waits for the removals and saves asked for before, saves when changed, stops and destroys
  // every share (waiting for each one's pass in progress), marks the list not loaded. For the
  // program's end and a reload, never from a done callback.
  void Clear();

  // Updates the share with the record's shareId, or adds a new share (rec.shareId is set to its
  // new identifier). 0 when the list is not loaded.
  // Starting a new share's monitor is quick (its start delay runs on its own thread), and
  // updating a share only hands the record over: neither waits for a pass.
  int StoreShare(ShareRecord& rec);
  // The share leaves the list at once (readers no longer see it); its monitor is stopped and a
  // connected drive released and reported (103) on the list's worker, and then `done` gets 1.
  // No such share: `done` gets 0 at once.
  void RemoveShareAsync(int shareId, OperationDone done = {});
  // Adds a new share unless one already watches rec's letter, deciding both under the list
  // lock, for adds that come from elsewhere than the share sheet (the command line, the session
  // bus). The actions are resolved by the caller, on the thread that owns the action list.
  // rec.shareId is set to the new identifier. Quick, as StoreShare.
  enum class AddResult { kAdded, kNotLoaded, kLetterWatched, kNoIdentifier };
  AddResult AddShare(ShareRecord& rec, const ActionCommands& actions);
  int RemoveShare(int shareId);
  int GetShare(int shareId, ShareRecord* rec);
  int IsConnected(int shareId);
  int HasFailover(int shareId);
  // Queued to the share's monitor (see CShareMonitor::Queue).
  void DisconnectDriveAsync(int shareId, OperationDone done);
  void ConnectDriveAsync(int shareId, OperationDone done);
  void FailoverDriveAsync(int shareId, OperationDone done);
  int DisconnectDrive(int shareId);
  int ConnectDrive(int shareId);
  int FailoverDrive(int shareId);

  // The share sheet's target tests, on the shared drive operations, run on a worker of the list
  // one after another; `done` gets the result with the reason of a failure. The texts are copied
  // (the password wiped after).
  using CheckDone = std::function<void(const TargetCheck& check)>;
  void CheckShareAsync(const std::string& host, const std::string& dir, const std::string& user,
                       const std::string& password, CheckDone done);
  void CheckFolderAsync(const std::string& path, CheckDone done);

  void FillList(IShareListView& view);
  void RefreshRow(IShareListView& view, int shareId);
  // Fills the drive combo with the free (or network) letters C to Z; returns the default letter.
  // Reads the drive folder's entries, without the drive operations' lock: no server is asked.
  // Excluding used letters excludes those of removed shares not yet released too.
  int FillDriveCombo(IDriveCombo& combo, int excludeUsed);

  // Stores the settings and hands them to every share (interval in seconds).
  void ApplySettings(int interval, int sound, const std::string& errorWave,
                     const std::string& failoverWave, const std::string& connectWave);
  // Gives every share the status window, those added (or loaded) later too, until it is replaced
  // or cleared: the open window follows every share.
  void SetNotifyWindow(StatusNotify window);
  // Every share's monitor runs a pass at once (CShareMonitor::CheckNow); returns at once.
  void CheckAllNow();
  // The tray program: a locked keyring may be asked once per run to unlock itself (its own
  // prompt). Before Load.
  void SetMayAskToUnlock(bool may);
  // Share passwords wait for a locked keyring (to be read or to be stored).
  bool PasswordsWait();

  // The share's run-time status; false when there is no such share.
  bool StatusOf(int shareId, CShareMonitor::StatusSnapshot* status);
  bool IsLoaded();
  bool IsChanged();
  int HighestId();
  int Count();
  // The identifiers in list order.
  std::vector<int> Ids();
  // The identifier of the first share in list order that watches `letter`; 0 when none does.
  int IdOfLetter(int letter);
  // Every monitor, present and future, tells the listener of each change of its drive's state
  // (StateFeed); an empty listener ends that.
  void SetStateListener(StateFeed::Listener listener);

  CEventLog& EventLog() { return eventLog_; }
  CDriveOps& DriveOps() { return *driveOps_; }
  CActionList& Actions() { return actions_; }

 private:
  CShareMonitor* Find(int shareId);
  // Runs `operation` on the share's monitor; `done` gets 0 at once when there is no such share.
  void QueueOperation(int shareId, CShareMonitor::Operation operation, OperationDone done);
  std::unique_ptr<CShareMonitor> TakeOut(int shareId);
  std::unique_ptr<CShareMonitor> Create(const ShareRecord& rec, const ActionCommands& actions,
                                        const MonitorSettings* settings);
  void Insert(std::unique_ptr<CShareMonitor> share, int driveLetter);
  platform::ICredentialStore& Store();
  CSharePasswords& Passwords();
  // Save, and with evenUnchanged also when nothing changed (older passwords to move).
  bool SaveFile(bool evenUnchanged);

  std::mutex saveLock_;        // one save at a time; taken before the list lock
  std::recursive_mutex lock_;  // the list lock: held for short steps only
  // Guarded by lock_:
  CShareMonitor* cached_ = nullptr;
  MonitorSettings settings_{};
  std::string filePath_;
  int cachedId_ = 0;
  int highestId_ = 0;
  int loaded_ = 0;
  int changed_ = 0;
  int changes_ = 0;  // counts every change, so a save knows whether one came in meanwhile
  int threadMode_ = 0;
  bool mayAskToUnlock_ = false;
  std::string saveError_;
  // The store, then the passwords that use it, then the shares whose monitors take passwords
  // from them: destroyed in the reverse order.
  std::unique_ptr<platform::ICredentialStore> ownStore_;
  std::unique_ptr<CSharePasswords> passwords_;
  std::list<std::unique_ptr<CShareMonitor>> shares_;
  std::vector<int> leaving_;  // letters of removed shares whose drives are not released yet
  StatusNotify window_;       // the status window every share gets; empty: none
  platform::DriveEnv env_;

  // Constant after construction:
  ShareListParts parts_;

  // Destroyed in the reverse order: the action list, the drive operations, the event log last.
  CEventLog eventLog_;
  std::unique_ptr<CDriveOps> driveOps_;
  CActionList actions_;
  // Declared last, so they end (running what they hold) before the parts their tasks use.
  CTaskQueue edits_;  // removals and saves
  CTaskQueue tests_;  // the share sheet's target tests
};
