// One watched drive: its record, its run-time status and the monitor thread that keeps the drive
// letter bound to one of the share's two targets. Every interval the thread looks at what the
// letter is bound to and whether it can be listed, rebinds, fails over, returns to the primary
// target, checks the free space, and reports each change of the drive's state: to the status
// window, to the event log, as a sound and by starting the share's action for the new state.
//
// Thread contract. The monitor thread alone works on the drive: its passes, and the manual
// operations (connect, disconnect, failover), which callers queue to it and which it runs
// between passes, one after another in the order they came. So an operation waits for a pass in
// progress, on the monitor thread, and never on the caller's. What the user interface shows is
// published by the thread as a view under a small lock that nothing slow ever holds (no drive
// operation, no wait, no report runs under it): every reader (IsConnected, HasFailover,
// GetRecord, FillListItem, Status) returns at once whatever the servers do. A record, settings,
// actions or a status window handed over take effect at the thread's next pass (an operation
// uses the record as stored). The start delay and the pause after a notification hold no lock.
// Lock order: view lock, then nothing; the notification lock, then the view lock. The thread
// never calls the share list and never waits for the status window: its callback must only
// queue work.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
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

// Called with the share's identifier when the share's state changed (or an operation on it was
// queued or has ended). Must return at once (queue the redraw); it may run on any thread that
// acts on the share.
using StatusNotify = std::function<void(int shareId)>;

// The result of a manual operation: 1 or 0 as the operation gives it; 0 also when it never ran
// (no such share, or the share was stopped first).
using OperationDone = std::function<void(int result)>;

// A drive's state as the status list's lamp shows it.
enum class DriveState { kPrimary, kFailover, kUnavailable };

// Told of every reported change of a drive's state: a pass whose reported status differs from
// the last one, a manual connect, disconnect or failover, the release when a monitor stops. One
// feed serves every monitor of a share list; its listener may be set, replaced or removed at any
// time, and once Set has returned the old listener is never called again. The listener runs on
// the monitor thread (or the thread that destroys the monitor): it must only queue its work.
class StateFeed {
 public:
  using Listener = std::function<void(int shareId, int driveLetter, DriveState state)>;
  void Set(Listener listener);
  void Publish(int shareId, int driveLetter, DriveState state);

 private:
  std::mutex mutex_;  // guards listener_, and is held while it runs
  Listener listener_;
};

// The run-time state of one share, worked on by its monitor thread alone (and by the thread that
// destroys the monitor, once the monitor thread has ended).
struct ShareStatus {
  int32_t active = 0;         // monitoring on; 0 pauses the thread
  int32_t freeSpace = 0;      // megabytes at the last check
  int32_t changeCount = 0;    // changes of the reported DriveStatus
  int32_t currentTarget = 0;  // 0 primary, 1 failover
  int32_t connected = 0;      // connected and listable at the last check or operation
  int64_t interval = 0;       // milliseconds between checks (a huge hand-set Interval fits)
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
  bool busy = false;          // a manual operation on the share is queued or running
};

// The index of a record's spaceThreshold into this table is its percentage.
inline constexpr int kSpaceThresholdPercent[14] = {1,  2,  3,  4,  5,  10, 15,
                                                   20, 25, 30, 35, 40, 45, 50};

// Passwords that a locked keyring hands out after the share was loaded.
class ILatePasswords {
 public:
  virtual ~ILatePasswords() = default;
  // Copies into the share's two password fields the passwords that arrived for it; `seen` is the
  // caller's own mark of what it has taken (start with -1). True when a field was written. Called
  // before each pass and operation of the monitor; it may start a look at the keyring but never
  // waits for one.
  virtual bool Take(int shareId, int& seen, char (&primary)[42], char (&failover)[42]) = 0;
};

// What a monitor reaches beyond its drive operations and its event log. The defaults are the
// real ones; tests replace the clock and may watch the sounds.
struct MonitorHooks {
  platform::IClock* clock = &platform::SystemClock();
  // Plays a wave file without waiting; default platform::PlaySoundAsync.
  std::function<void(const std::string& waveFile)> playSound;
  // Where the changes of the drive's state go; none: nowhere.
  std::shared_ptr<StateFeed> stateFeed;
  // Where passwords that were not known at the load come from; none: all were.
  ILatePasswords* passwords = nullptr;
};

class CShareMonitor {
 public:
  enum class Operation { kDisconnect, kConnect, kFailover };

  // Copies the record, the resolved actions and the settings (none: zero settings) and starts
  // the thread. The drive operations are `sharedOps` when given (not owned), otherwise `ownOps`,
  // which the monitor then owns. `log` is not owned; it and `sharedOps` must outlive the monitor.
  CShareMonitor(const ShareRecord& record, const ActionCommands& actions,
                const MonitorSettings* settings, CEventLog* log, CDriveOps* sharedOps,
                std::unique_ptr<CDriveOps> ownOps, MonitorHooks hooks = {});
  // Stops the thread (waiting for a pass or an operation in progress, which a dead server may
  // make last the drive operations' bound); a drive found connected is then released and
  // reported (103). Operations still queued never run: they are done with 0.
  ~CShareMonitor();
  // Tells the thread to end without waiting for it, so that many monitors can end at once before
  // they are destroyed one by one.
  void RequestStop();
  // Asks for a pass at once instead of at the end of the interval (the machine has resumed, or its
  // network has changed); from any thread, returns at once. A monitor waiting for its interval
  // begins its pass; one in a pass runs another right after it; a paused one, or one in its start
  // delay, goes on as it was (its first pass comes after the start-up anyway).
  void CheckNow();
  CShareMonitor(const CShareMonitor&) = delete;
  CShareMonitor& operator=(const CShareMonitor&) = delete;

  int GetId() const { return id_; }  // constant: the identifier never changes
  // Needs no lock: kept apart from the record for the list's ordering.
  int GetDriveLetter() const { return letter_.load(); }
  void SetRecord(const ShareRecord& record);
  ShareRecord GetRecord();
  int IsConnected();
  int HasFailover();

  // Queues a manual operation and returns at once; from any thread. The thread runs it between
  // passes (after a pass in progress, and after the operations queued before it) and then calls
  // `done` with its result, on the monitor thread: `done` must return at once (post the result
  // where it is needed) and must not destroy the monitor. When the monitor no longer takes work
  // (it is stopping), `done` gets 0 at once on the calling thread. Each operation that runs
  // reports (103, 100, 101) when the share's messages are on, whatever its outcome, and sets the
  // changed mark; while it is queued or running the share is busy.
  void Queue(Operation operation, OperationDone done);
  // The same, waiting for the result: for callers that may wait (tests, the end of the program).
  // Never on the monitor thread (an operation's `done`, a status notification).
  int DisconnectDrive();
  int ConnectDrive();
  int FailoverDrive();

  // Fills `item` when `force` or the changed mark is set, then clears the mark. Returns the mark
  // as it was.
  int FillListItem(int force, ShareListItem& item);
  void SetSettings(const MonitorSettings& settings);
  void SetWindow(StatusNotify window);
  void SetActions(const ActionCommands& actions);

  // What the thread last published, for tests and diagnostics.
  struct StatusSnapshot {
    int active, freeSpace, changeCount, changedMark, currentTarget, connected;
    int64_t interval;
    bool hasWindow;
    int busy;  // operations queued or running
  };
  StatusSnapshot Status();
  // The thread's id as the kernel knows it (0 until the thread runs), for its priority.
  pid_t ThreadTid() const { return tid_.load(); }

 private:
  struct Queued {
    Operation operation;
    OperationDone done;
  };

  void Run();
  // The start-up, then passes and operations until stopped.
  void Work();
  // False when stopped during the start delay.
  bool StartUp();
  void Pass(int& notified);
  // Waits ms of the clock, ending early only when stopped; false then. Work queued meanwhile
  // stays queued.
  bool WaitAlone(int ms);
  // Waits ms of the clock and runs operations as they are queued; false when stopped. With
  // `forPass`, a CheckNow ends the wait (true) so that the pass begins.
  bool WaitServing(int64_t ms, bool forPass = false);
  // Runs every queued operation; false when stopped.
  bool Serve();
  int RunOperation(Operation operation);
  int Disconnect();
  int Connect();
  int Failover();
  int ReleaseCurrentTarget();
  int BindCurrentTarget();
  // Takes the record, settings and actions last handed over, and the passwords that arrived
  // since the load.
  void TakeInputs();
  // Publishes the status for the readers; with `mark`, sets the changed mark too.
  void Publish(bool mark);
  // Calls the status window when one is set, with the status published and marked first.
  bool Notify();
  // Tells the state feed the drive's state as it is now.
  void Tell();
  // No more work is taken; what is still queued is done with 0.
  void Close();

  // Constant after construction:
  const int id_;
  CEventLog* const log_;
  std::unique_ptr<CDriveOps> ownOps_;
  CDriveOps* const ops_;
  const MonitorHooks hooks_;

  // The monitor thread's own (and the destroying thread's once it has ended):
  ShareStatus status_;
  ShareRecord work_{};  // the record this pass or operation works with
  int lastTarget_ = -1;
  int lastStatus_ = -1;
  uint32_t totalMb_ = 0;
  // The last free-space measurement and when the next one is due (clock ms; 0: at the next pass
  // that checks space).
  uint32_t freeMb_ = 0;
  int64_t nextSpaceMs_ = 0;
  int passwordsSeen_ = -1;  // what TakeInputs has taken of the late passwords

  std::mutex viewLock_;  // the view lock: short copies only
  // Guarded by viewLock_:
  ShareRecord record_;  // as last stored
  MonitorSettings settings_{};
  ActionCommands actions_{};
  struct View {
    int active = 0, freeSpace = 0, changeCount = 0, changedMark = 0, currentTarget = 0;
    int connected = 0, busy = 0;
    int64_t interval = 0;
  } view_;
  std::deque<Queued> queue_;
  bool closed_ = false;  // no more work taken

  std::mutex notifyLock_;               // held while the status window is called or replaced
  StatusNotify window_;                 // guarded by notifyLock_; empty: no status window
  std::atomic<bool> hasWindow_{false};  // whether window_ is set, for readers of the status

  std::atomic<int> letter_{0};         // the stored record's driveLetter
  std::atomic<bool> run_{false};       // cleared by RequestStop before the wake signal is set
  platform::WakeSignal wake_;          // set by a stop, by queued work and by CheckNow
  std::atomic<bool> checkNow_{false};  // a pass is asked for; cleared when a pass begins
  std::atomic<pid_t> tid_{0};
  std::thread thread_;  // last: starts after every other member exists
};
