#include "core/ShareMonitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <utility>

#include "core/DriveOps.h"
#include "platform/FixedText.h"
#include "platform/NoCase.h"
#include "platform/Process.h"
#include "platform/Sound.h"
#include "reporting/ActionLaunch.h"
#include "reporting/EventLog.h"

namespace {

// One step of waiting: how soon a paused or waiting monitor looks at its flags again.
constexpr int kStepMs = 500;
// The start delay per share identifier, so monitors created together begin one after another.
constexpr int kStartDelayPerIdMs = 333;
// Through GVfs the SMB client answers a free-space query by reading the drive's whole root from
// the server, so the query costs what the root holds (a root of 20,000 entries: a fifth of a
// core, most of it on the server). A query is repeated once a hundred times its own duration
// has passed (at most one percent of the time goes to it), every pass for the usual small root,
// and at least once a minute; a change of the drive's target or connection measures at once.
constexpr int64_t kSpaceSpacing = 100;
constexpr int64_t kSpaceGapMaxMs = 60000;
// Below normal: the monitors' work must never compete with the user's own.
constexpr int kBelowNormalNice = 5;

constexpr int kEventConnected = 100;
constexpr int kEventDisconnected = 103;
constexpr int kEventFailover = 101;
constexpr int kEventLowSpace = 110;

std::string RemoteName(const ShareTarget& t) {
  return "\\\\" + fixedtext::Get(t.host) + "\\" + fixedtext::Get(t.directory);
}

// What a letter bound to this target reports as its binding.
std::string BindingName(const ShareTarget& t) {
  return t.targetType == 0 ? RemoteName(t) : fixedtext::Get(t.directory);
}

// Whether a letter's binding is this target. Host and share names ignore case, as SMB does; a
// local folder is a Linux path, where /srv/BACKUP is another folder than /srv/Backup.
bool IsBoundTo(const std::string& binding, const ShareTarget& t) {
  return t.targetType == 0 ? nocase::Equal(binding, RemoteName(t))
                           : binding == fixedtext::Get(t.directory);
}

}  // namespace

CShareMonitor::CShareMonitor(const ShareRecord& record, const ActionCommands& actions,
                             const MonitorSettings* settings, CEventLog* log, CDriveOps* sharedOps,
                             std::unique_ptr<CDriveOps> ownOps, MonitorHooks hooks)
    : id_(record.shareId),
      log_(log),
      ownOps_(sharedOps != nullptr ? nullptr : std::move(ownOps)),
      ops_(sharedOps != nullptr ? sharedOps : ownOps_.get()),
      hooks_(std::move(hooks)),
      record_(record) {
  letter_.store(record.driveLetter);
  actions_ = actions;
  if (settings != nullptr) {
    settings_ = *settings;
    view_.interval = int64_t{settings->interval} * 1000;
  }
  run_.store(true);
  thread_ = std::thread([this] { Run(); });
}

void StateFeed::Set(Listener listener) {
  std::lock_guard<std::mutex> hold(mutex_);
  listener_ = std::move(listener);
}

void StateFeed::Publish(int shareId, int driveLetter, DriveState state) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (listener_) listener_(shareId, driveLetter, state);
}

void CShareMonitor::RequestStop() {
  run_.store(false);
  wake_.Set();
}

CShareMonitor::~CShareMonitor() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
  // The thread has ended: its status is this thread's now.
  Close();
  if (status_.connected) {
    TakeInputs();
    Disconnect();
  }
}

void CShareMonitor::Run() {
  tid_.store(platform::CurrentThreadId());
  platform::LowerThreadPriority(kBelowNormalNice);

  Work();
  Close();
}

void CShareMonitor::Work() {
  // Operations asked for during the start-up wait for it, as they wait for a pass.
  if (!StartUp() || !Serve()) return;
  while (run_.load()) {
    while (status_.active == 0) {
      if (!WaitServing(kStepMs)) return;
    }
    int notified = 0;
    Pass(notified);
    // A pass that notified has already waited one step. Intervals below one step (settings not
    // handed over yet) still wait one, so the passes never run back to back. The interval is
    // counted in whole steps, but waited in one go: a stop or queued work wakes it. In 64 bits:
    // an interval set by hand may be longer than 32 bits count in milliseconds.
    const int64_t elapsed = int64_t{kStepMs} * notified + 1;
    int64_t steps = elapsed <= status_.interval ? (status_.interval - elapsed) / kStepMs + 1 : 0;
    if (steps == 0 && notified == 0) steps = 1;
    if (!Serve()) return;
    if (steps > 0 && !WaitServing(steps * kStepMs, true)) return;
  }
}

bool CShareMonitor::WaitAlone(int ms) {
  const int64_t end = hooks_.clock->NowMs() + std::max(ms, 0);
  for (;;) {
    const int64_t left = end - hooks_.clock->NowMs();
    if (left <= 0) return run_.load();
    if (hooks_.clock->WaitFor(
            wake_, static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max())))) {
      // Reset before looking at the flag: a stop that set the signal after the wake-up is seen
      // here or wakes the next wait.
      wake_.Reset();
      if (!run_.load()) return false;
    }
  }
}

bool CShareMonitor::WaitServing(int64_t ms, bool forPass) {
  const int64_t end = hooks_.clock->NowMs() + std::max<int64_t>(ms, 0);
  for (;;) {
    // Asked before the wait began (during the pass just ended): the next pass comes at once.
    if (forPass && checkNow_.load()) return run_.load();
    const int64_t left = end - hooks_.clock->NowMs();
    if (left <= 0) return run_.load();
    if (hooks_.clock->WaitFor(
            wake_, static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max())))) {
      wake_.Reset();
      if (!run_.load()) return false;
      if (!Serve()) return false;
    }
  }
}

void CShareMonitor::CheckNow() {
  checkNow_.store(true);
  wake_.Set();
}

bool CShareMonitor::Serve() {
  for (;;) {
    if (!run_.load()) return false;
    Queued next;
    {
      std::lock_guard<std::mutex> hold(viewLock_);
      if (queue_.empty()) return true;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    TakeInputs();
    const int result = RunOperation(next.operation);
    {
      std::lock_guard<std::mutex> hold(viewLock_);
      --view_.busy;
    }
    Publish(true);
    Notify();
    if (next.done) next.done(result);
  }
}

void CShareMonitor::Close() {
  std::deque<Queued> dropped;
  {
    std::lock_guard<std::mutex> hold(viewLock_);
    closed_ = true;
    dropped.swap(queue_);
    view_.busy -= static_cast<int>(dropped.size());
  }
  for (Queued& q : dropped) {
    if (q.done) q.done(0);
  }
}

void CShareMonitor::TakeInputs() {
  std::lock_guard<std::mutex> hold(viewLock_);
  // Into the stored record, so that readers (the share sheet, a save) see them as well.
  if (hooks_.passwords != nullptr) {
    hooks_.passwords->Take(id_, passwordsSeen_, record_.primary.password,
                           record_.failover.password);
  }
  work_ = record_;
  status_.settings = settings_;
  status_.actions = actions_;
  status_.interval = int64_t{settings_.interval} * 1000;
}

void CShareMonitor::Publish(bool mark) {
  std::lock_guard<std::mutex> hold(viewLock_);
  view_.active = status_.active;
  view_.changeCount = status_.changeCount;
  view_.currentTarget = status_.currentTarget;
  view_.connected = status_.connected;
  view_.interval = status_.interval;
  if (mark) view_.changedMark = 1;
}

void CShareMonitor::Tell() {
  if (!hooks_.stateFeed) return;
  const DriveState state = !status_.connected           ? DriveState::kUnavailable
                           : status_.currentTarget == 1 ? DriveState::kFailover
                                                        : DriveState::kPrimary;
  hooks_.stateFeed->Publish(id_, work_.driveLetter, state);
}

bool CShareMonitor::Notify() {
  std::lock_guard<std::mutex> hold(notifyLock_);
  if (!window_) return false;
  window_(id_);
  return true;
}

bool CShareMonitor::StartUp() {
  // Identifiers come from the file unchecked: a huge one must not overflow the delay, a negative
  // one waits not at all.
  const int64_t delay =
      std::clamp<int64_t>(int64_t{id_} * kStartDelayPerIdMs, 0, std::numeric_limits<int>::max());
  // Stopped during the start delay: the drive is not touched at all.
  if (!WaitAlone(static_cast<int>(delay))) return false;
  TakeInputs();
  const ShareRecord& r = work_;
  const int letter = r.driveLetter;
  status_.connected = 0;
  status_.active = r.autostart != 0 ? 1 : 0;
  if (r.autostart) {
    if (ops_->DrivePresent(letter)) ops_->DisconnectTarget(letter, r.primary);
    status_.connected = ops_->ConnectTarget(letter, r.primary);
    if (!status_.connected && r.failoverEnabled) {
      status_.connected = ops_->ConnectTarget(letter, r.failover);
    }
  }
  Publish(false);
  return run_.load();
}

void CShareMonitor::Pass(int& notified) {
  // This pass is the one asked for; a request from now on asks for the next.
  checkNow_.store(false);
  TakeInputs();
  const ShareRecord& r = work_;
  const int letter = r.driveLetter;
  int target = -1;
  int ok = 0;
  int changed = 0;

  std::string binding;
  if (ops_->QueryMapping(letter, binding)) {
    if (nocase::Equal(binding, RemoteName(r.primary))) {
      target = 0;
    } else if (r.failoverEnabled && IsBoundTo(binding, r.failover)) {
      target = 1;
    }
    ok = ops_->DrivePresent(letter);
    if (ok) {
      // On the failover and the primary is back: switch, but report it at the next pass, which
      // sees the drive on the primary.
      if (target == 1 && r.reconnect && ops_->TestTarget(letter, r.primary)) {
        ops_->DisconnectTarget(letter, r.failover);
        ok = ops_->ConnectTarget(letter, r.primary);
      }
      // On the primary, or on something that is not ours: left as it is.
    } else if (target == 0) {
      ops_->DisconnectTarget(letter, r.primary);
      target = -1;
      if (r.failoverEnabled) {
        ok = ops_->ConnectTarget(letter, r.failover);
        if (ok) target = 1;
      }
    } else if (target == 1) {
      ops_->DisconnectTarget(letter, r.failover);
      target = -1;
      if (r.reconnect) {
        ok = ops_->ConnectTarget(letter, r.primary);
        if (ok) target = 0;
      }
    }
    // Bound to something else and not listable: never ours to release.
  } else if (r.reconnect) {
    if (ops_->TestTarget(letter, r.primary)) {
      ok = ops_->ConnectTarget(letter, r.primary);
      if (ok) target = 0;
    } else if (r.failoverEnabled) {
      ok = ops_->ConnectTarget(letter, r.failover);
      if (ok) target = 1;
    }
  }

  if (ok != status_.connected || target != lastTarget_) {
    changed = 1;
    lastTarget_ = target;
    status_.connected = ok;
    status_.currentTarget = target == 1 ? 1 : 0;
    nextSpaceMs_ = 0;
  }

  if (status_.connected && r.checkSpace) {
    const int64_t began = hooks_.clock->NowMs();
    if (began >= nextSpaceMs_) {
      uint32_t total = totalMb_;
      freeMb_ = ops_->FreeSpace(letter, &total);
      totalMb_ = total;  // a failed query leaves the total as it was
      const int64_t took = std::max<int64_t>(hooks_.clock->NowMs() - began, 0);
      nextSpaceMs_ = began + took + std::min(took * kSpaceSpacing, kSpaceGapMaxMs);
    }
    const uint32_t freeMb = freeMb_;
    status_.freeSpace = static_cast<int32_t>(freeMb);
    {
      // Only a measurement replaces the shown value: the list shows 0 for a drive that is not
      // connected and keeps it so.
      std::lock_guard<std::mutex> hold(viewLock_);
      view_.freeSpace = status_.freeSpace;
    }
    changed = 1;
    const int index = std::clamp(static_cast<int>(r.spaceThreshold), 0, 13);
    const uint64_t threshold =
        totalMb_ > 0 ? static_cast<uint64_t>(kSpaceThresholdPercent[index]) * (totalMb_ / 100) : 0;
    if (freeMb < threshold) {
      target = -1;
      if (r.messages && log_ != nullptr) log_->Report(letter, kEventLowSpace);
    }
  }

  if (!changed) {
    Publish(false);
    return;
  }
  const int newStatus = (ok == 0 || target == -1) ? kStatusOther : target;
  // The view shows the whole outcome of the pass, the change count included, before the window
  // hears of it; the reports follow the notification and its pause as before.
  const bool reported = newStatus != lastStatus_;
  if (reported) {
    lastStatus_ = newStatus;
    ++status_.changeCount;
  }
  bool windowSet = false;
  {
    std::lock_guard<std::mutex> hold(notifyLock_);
    windowSet = static_cast<bool>(window_);
    Publish(windowSet);
    if (windowSet) window_(id_);
  }
  if (windowSet) {
    notified = 1;
    // Nothing waits for this pause: it holds no lock, and work queued meanwhile runs after it.
    WaitAlone(kStepMs);
  }
  if (!reported) return;
  Tell();
  if (r.messages) {
    if (log_ != nullptr) log_->Report(letter, kEventConnected + newStatus);
    if (status_.settings.sound) {
      const std::string wave = fixedtext::Get(status_.settings.waveFile[newStatus]);
      if (hooks_.playSound) {
        hooks_.playSound(wave);
      } else {
        platform::PlaySoundAsync(wave);
      }
    }
  }
  const std::string command = fixedtext::Get(status_.actions.commandLine[newStatus]);
  if (!command.empty()) {
    LaunchAction(newStatus, letter, command, status_.actions.minimize[newStatus]);
  }
}

void CShareMonitor::SetRecord(const ShareRecord& record) {
  std::lock_guard<std::mutex> hold(viewLock_);
  record_ = record;
  letter_.store(record.driveLetter);
}

ShareRecord CShareMonitor::GetRecord() {
  std::lock_guard<std::mutex> hold(viewLock_);
  return record_;
}

int CShareMonitor::IsConnected() {
  std::lock_guard<std::mutex> hold(viewLock_);
  return view_.connected;
}

int CShareMonitor::HasFailover() {
  std::lock_guard<std::mutex> hold(viewLock_);
  return record_.failoverEnabled;
}

void CShareMonitor::Queue(Operation operation, OperationDone done) {
  bool taken = false;
  {
    std::lock_guard<std::mutex> hold(viewLock_);
    if (!closed_) {
      queue_.push_back({operation, std::move(done)});
      ++view_.busy;
      view_.changedMark = 1;
      taken = true;
    }
  }
  if (!taken) {
    if (done) done(0);
    return;
  }
  wake_.Set();
  // The row shows at once that the share is busy.
  Notify();
}

namespace {

int Await(CShareMonitor& monitor, CShareMonitor::Operation operation) {
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> future = result->get_future();
  monitor.Queue(operation, [result](int r) { result->set_value(r); });
  return future.get();
}

}  // namespace

int CShareMonitor::DisconnectDrive() {
  return Await(*this, Operation::kDisconnect);
}

int CShareMonitor::ConnectDrive() {
  return Await(*this, Operation::kConnect);
}

int CShareMonitor::FailoverDrive() {
  return Await(*this, Operation::kFailover);
}

int CShareMonitor::RunOperation(Operation operation) {
  switch (operation) {
    case Operation::kDisconnect:
      return Disconnect();
    case Operation::kConnect:
      return Connect();
    case Operation::kFailover:
      return Failover();
  }
  return 0;
}

int CShareMonitor::ReleaseCurrentTarget() {
  const int letter = work_.driveLetter;
  if (status_.currentTarget == 0 || work_.failover.targetType == 0) {
    return ops_->DisconnectNetwork(letter);
  }
  return ops_->SubstituteFolder(letter, fixedtext::Get(work_.failover.directory), 0);
}

int CShareMonitor::BindCurrentTarget() {
  const int letter = work_.driveLetter;
  const ShareTarget& t = status_.currentTarget == 1 ? work_.failover : work_.primary;
  if (status_.currentTarget == 0 || t.targetType == 0) {
    return ops_->ConnectShare(letter, fixedtext::Get(t.host), fixedtext::Get(t.directory),
                              fixedtext::Get(t.userName), fixedtext::Get(t.password));
  }
  return ops_->SubstituteFolder(letter, fixedtext::Get(t.directory), 1);
}

int CShareMonitor::Disconnect() {
  nextSpaceMs_ = 0;  // the drive changes: its free space is measured at the next pass
  if (!status_.connected) return 0;
  const int result = ReleaseCurrentTarget();
  status_.connected = result ? 0 : 1;
  status_.active = 0;
  if (work_.messages && log_ != nullptr) log_->Report(work_.driveLetter, kEventDisconnected);
  Publish(true);
  Tell();
  return result;
}

int CShareMonitor::Connect() {
  nextSpaceMs_ = 0;  // the drive changes: its free space is measured at the next pass
  if (status_.connected) return 0;
  const int result = BindCurrentTarget();
  status_.connected = result ? 1 : 0;
  status_.active = 1;
  if (work_.messages && log_ != nullptr) log_->Report(work_.driveLetter, kEventConnected);
  Publish(true);
  Tell();
  return result;
}

int CShareMonitor::Failover() {
  nextSpaceMs_ = 0;  // the drive changes: its free space is measured at the next pass
  if (!work_.failoverEnabled) return 0;
  if (status_.connected) status_.connected = ReleaseCurrentTarget() ? 0 : 1;
  status_.currentTarget = status_.currentTarget == 0 ? 1 : 0;
  const int result = BindCurrentTarget();
  status_.connected = result ? 1 : 0;
  if (work_.messages && log_ != nullptr) log_->Report(work_.driveLetter, kEventFailover);
  Publish(true);
  Tell();
  return result;
}

int CShareMonitor::FillListItem(int force, ShareListItem& item) {
  std::lock_guard<std::mutex> hold(viewLock_);
  const int mark = view_.changedMark;
  if (!force && !mark) return 0;
  const ShareTarget& t = view_.currentTarget == 1 ? record_.failover : record_.primary;
  item.status = view_.connected ? (view_.currentTarget == 1 ? 1 : 0) : kStatusOther;
  if (item.status == kStatusOther) view_.freeSpace = 0;
  // A letter beyond ASCII is a byte of a file made on Windows, read as code page 1252.
  char drive[3] = {static_cast<char>(record_.driveLetter), ':', 0};
  item.drive = fixedtext::ToUtf8(drive);
  item.target = view_.currentTarget == 1 ? BindingName(t) : RemoteName(t);
  item.target.resize(fixedtext::CutLength(item.target, 511));
  item.changes = std::to_string(view_.changeCount);
  item.free = record_.checkSpace ? std::to_string(view_.freeSpace) : " ";
  item.busy = view_.busy > 0;
  view_.changedMark = 0;
  return mark;
}

void CShareMonitor::SetSettings(const MonitorSettings& settings) {
  std::lock_guard<std::mutex> hold(viewLock_);
  settings_ = settings;
  view_.interval = int64_t{settings.interval} * 1000;
}

void CShareMonitor::SetWindow(StatusNotify window) {
  std::lock_guard<std::mutex> hold(notifyLock_);
  window_ = std::move(window);
  hasWindow_.store(static_cast<bool>(window_));
}

void CShareMonitor::SetActions(const ActionCommands& actions) {
  std::lock_guard<std::mutex> hold(viewLock_);
  actions_ = actions;
}

CShareMonitor::StatusSnapshot CShareMonitor::Status() {
  const bool hasWindow = hasWindow_.load();
  std::lock_guard<std::mutex> hold(viewLock_);
  return {view_.active,      view_.freeSpace,     view_.changeCount,
          view_.changedMark, view_.currentTarget, view_.connected,
          view_.interval,    hasWindow,           view_.busy};
}
