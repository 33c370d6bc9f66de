// The program's watched shares, one CShareMonitor each, and the single entry point through which
// the rest of the program reaches them: the share file, adding, updating and removing shares, the
// global monitor settings, the status window, the status list and drive combo, and the manual
// connect, disconnect and failover. It also holds the program's event log, its shared drive
// operations and its action list.
//
// Thread contract: every operation takes the list lock for its whole run; one on a share takes
// that share's lock inside it, so it waits for a pass of that share in progress. Lock order: this
// list, a share, drive operations, event log. Monitors never call back into the list. Callers
// are the user-interface thread (and the thread that ends the program).
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/DriveOps.h"
#include "core/ShareListView.h"
#include "core/ShareMonitor.h"
#include "core/ShareRecord.h"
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
  // Rewrites the share file when the list is loaded and changed.
  bool Save();
  // Saves when changed, stops and destroys every share, marks the list not loaded.
  void Clear();

  // Updates the share with the record's shareId, or adds a new share (rec.shareId is set to its
  // new identifier). 0 when the list is not loaded.
  int StoreShare(ShareRecord& rec);
  int RemoveShare(int shareId);
  int GetShare(int shareId, ShareRecord* rec);
  int IsConnected(int shareId);
  int HasFailover(int shareId);
  int DisconnectDrive(int shareId);
  int ConnectDrive(int shareId);
  int FailoverDrive(int shareId);

  void FillList(IShareListView& view);
  void RefreshRow(IShareListView& view, int shareId);
  // Fills the drive combo with the free (or network) letters C to Z; returns the default letter.
  int FillDriveCombo(IDriveCombo& combo, int excludeUsed);

  // Stores the settings and hands them to every share (interval in seconds).
  void ApplySettings(int interval, int sound, const std::string& errorWave,
                     const std::string& failoverWave, const std::string& connectWave);
  // Gives every present share the status window; shares added later start without one.
  void SetNotifyWindow(StatusNotify window);

  // The share's run-time status; false when there is no such share.
  bool StatusOf(int shareId, CShareMonitor::StatusSnapshot* status);
  bool IsLoaded();
  bool IsChanged();
  int HighestId();
  int Count();
  // The identifiers in list order.
  std::vector<int> Ids();

  CEventLog& EventLog() { return eventLog_; }
  CDriveOps& DriveOps() { return *driveOps_; }
  CActionList& Actions() { return actions_; }

 private:
  CShareMonitor* Find(int shareId);
  std::unique_ptr<CShareMonitor> Create(const ShareRecord& rec, const MonitorSettings* settings);
  void Insert(std::unique_ptr<CShareMonitor> share, int driveLetter);
  platform::ICredentialStore& Store();

  std::recursive_mutex lock_;  // the list lock
  // Guarded by lock_:
  CShareMonitor* cached_ = nullptr;
  MonitorSettings settings_{};
  std::string filePath_;
  int cachedId_ = 0;
  int highestId_ = 0;
  int loaded_ = 0;
  int changed_ = 0;
  int threadMode_ = 0;
  std::list<std::unique_ptr<CShareMonitor>> shares_;
  platform::DriveEnv env_;
  std::unique_ptr<platform::ICredentialStore> ownStore_;

  // Constant after construction:
  ShareListParts parts_;

  // Destroyed in the reverse order: the action list, the drive operations, the event log last.
  CEventLog eventLog_;
  std::unique_ptr<CDriveOps> driveOps_;
  CActionList actions_;
};
