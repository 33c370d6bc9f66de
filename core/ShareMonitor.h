// One watched drive: its record, its run-time status and the monitor thread that keeps the drive
// letter bound to one of the share's two targets. Every interval the thread looks at what the
// letter is bound to and whether it can be listed, rebinds, fails over, returns to the primary
// target, checks the free space, and reports each change of the drive's state: to the status
// window, to the event log, as a sound and by starting the share's action for the new state.
//
// Thread contract: the share lock guards the record and the status. The monitor thread holds it
// through its start-up phase and through each pass, never while it waits for the interval or
// while paused. Every public operation takes it, so callers wait for a pass in progress. Lock
// order: share list, this share, drive operations, event log. The thread never calls the share
// list and never waits for the status window: the notification callback must only queue work.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/ShareRecord.h"
#include "platform/Clock.h"

class CDriveOps;
class CEventLog;

// The global settings every monitor gets a copy of. 776 bytes.
struct MonitorSettings {
  int32_t interval;       // seconds between two checks
  int32_t sound;          // sounds on
  char waveFile[3][256];  // for DriveStatus 0, 1, 2: the Connect, Failover and Error sounds
};
static_assert(sizeof(MonitorSettings) == 776);

// Called with the share's identifier when the share's state changed. Must return at once (queue
// the redraw); it runs on the monitor thread with the share lock held.
using StatusNotify = std::function<void(int shareId)>;

// The run-time state of one share, shared by its monitor thread and the user interface; read and
// written under the share lock, except `active`, which the paused thread looks at without it.
struct ShareStatus {
  std::atomic<int32_t> active{0};  // monitoring on; 0 pauses the thread
  int32_t freeSpace = 0;           // megabytes at the last check
  int32_t changeCount = 0;         // changes of the reported DriveStatus
  int32_t changedMark = 0;         // set on a notification or a manual operation
  int32_t currentTarget = 0;       // 0 primary, 1 failover
  int32_t connected = 0;           // connected and listable at the last check or operation
  int32_t interval = 0;            // milliseconds between checks
  StatusNotify statusWindow;       // empty: no status window
  MonitorSettings settings{};
  ActionCommands actions{};
};

// One row of the status list.
struct ShareListItem {
  int status = kStatusOther;  // DriveStatus: 2 when not connected, else the current target
  std::string drive;          // "F:"
  std::string target;         // "\\host\share" or the folder path
  std::string changes;        // the change count
  std::string free;           // free megabytes, or " " without the space check
};

// The index of a record's spaceThreshold into this table is its percentage.
inline constexpr int kSpaceThresholdPercent[14] = {1,  2,  3,  4,  5,  10, 15,
                                                   20, 25, 30, 35, 40, 45, 50};

// What a monitor reaches beyond its drive operations and its event log. The defaults are the
// real ones; tests replace the clock and may watch the sounds.
struct MonitorHooks {
  platform::IClock* clock = &platform::SystemClock();
  // Plays a wave file without waiting; default platform::PlaySoundAsync.
  std::function<void(const std::string& waveFile)> playSound;
};

class CShareMonitor {
 public:
  // Copies the record, the resolved actions and the settings (none: zero settings) and starts
  // the thread. They are handed over before the thread runs because the thread takes the share
  // lock at once for its start delay: a hand-over afterwards would wait for that whole delay.
  // The drive operations are `sharedOps` when given (not owned), otherwise `ownOps`, which the
  // monitor then owns. `log` is not owned; it and `sharedOps` must outlive the monitor.
  CShareMonitor(const ShareRecord& record, const ActionCommands& actions,
                const MonitorSettings* settings, CEventLog* log, CDriveOps* sharedOps,
                std::unique_ptr<CDriveOps> ownOps, MonitorHooks hooks = {});
  // Stops the thread; a drive found connected is then released and reported (103).
  ~CShareMonitor();
  // Tells the thread to end without waiting for it, so that many monitors can end at once before
  // they are destroyed one by one.
  void RequestStop();
  CShareMonitor(const CShareMonitor&) = delete;
  CShareMonitor& operator=(const CShareMonitor&) = delete;

  int GetId() const { return id_; }  // constant: the identifier never changes
  // Needs no lock either: kept apart from the record for the list's ordering, so that adding a
  // share never waits for another share's start delay.
  int GetDriveLetter() const { return letter_.load(); }
  void SetRecord(const ShareRecord& record);
  ShareRecord GetRecord();
  int IsConnected();
  int HasFailover();

  // The manual operations of the status dialog. Each reports (103, 100, 101) when the share's
  // messages are on, whatever its outcome, and sets the changed mark.
  int DisconnectDrive();
  int ConnectDrive();
  int FailoverDrive();

  // Fills `item` when `force` or the changed mark is set, then clears the mark. Returns the mark
  // as it was.
  int FillListItem(int force, ShareListItem& item);
  void SetSettings(const MonitorSettings& settings);
  void SetWindow(StatusNotify window);
  void SetActions(const ActionCommands& actions);

  // A copy of the status, for tests and diagnostics.
  struct StatusSnapshot {
    int active, freeSpace, changeCount, changedMark, currentTarget, connected, interval;
    bool hasWindow;
  };
  StatusSnapshot Status();
  // The thread's id as the kernel knows it (0 until the thread runs), for its priority.
  pid_t ThreadTid() const { return tid_.load(); }

 private:
  void Run();
  void StartUp();
  // One pass; false when the thread is to end.
  void Pass(int& notified);
  int ReleaseCurrentTarget();
  int BindCurrentTarget();

  // Constant after construction:
  const int id_;
  CEventLog* const log_;
  std::unique_ptr<CDriveOps> ownOps_;
  CDriveOps* const ops_;
  const MonitorHooks hooks_;

  std::recursive_mutex lock_;  // the share lock
  // Written under lock_ and recordLock_ both; the monitor thread reads it under lock_, GetRecord
  // under recordLock_ alone, so saving the share file never waits for a pass or a start delay.
  ShareRecord record_;
  std::mutex recordLock_;
  // Guarded by lock_:
  ShareStatus status_;

  // The thread's own, between passes (touched by the monitor thread only):
  int lastTarget_ = -1;
  int lastStatus_ = -1;
  uint32_t totalMb_ = 0;

  std::atomic<int> letter_{0};    // the record's driveLetter, written under lock_
  std::atomic<bool> run_{false};  // written under lock_, read without it
  platform::WakeSignal stopWake_;
  std::atomic<pid_t> tid_{0};
  std::thread thread_;  // last: starts after every other member exists
};
