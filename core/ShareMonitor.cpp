#include "core/ShareMonitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
  status_.actions = actions;
  if (settings != nullptr) {
    status_.settings = *settings;
    status_.interval = settings->interval * 1000;
  }
  run_.store(true);
  thread_ = std::thread([this] { Run(); });
}

void CShareMonitor::RequestStop() {
  // The flag and the wake-up come before the lock, so a monitor in its start delay (which holds
  // the lock) ends it at once instead of keeping the caller waiting for up to id x 333 ms.
  run_.store(false);
  stopWake_.Set();
}

CShareMonitor::~CShareMonitor() {
  RequestStop();
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    run_.store(false);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (status_.connected) DisconnectDrive();
}

void CShareMonitor::Run() {
  tid_.store(platform::CurrentThreadId());
  platform::LowerThreadPriority(kBelowNormalNice);

  StartUp();
  while (run_.load()) {
    while (status_.active.load() == 0) {
      hooks_.clock->WaitFor(stopWake_, kStepMs);
      if (!run_.load()) return;
    }
    int notified = 0;
    int intervalMs = 0;
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      Pass(notified);
      intervalMs = status_.interval;
    }
    // A pass that notified has already waited one step. Intervals below one step (settings not
    // handed over yet) still wait one, so the passes never run back to back. The interval is
    // counted in whole steps, but waited in one go: a stop sets the wake signal, so nothing needs
    // looking at between the steps.
    int elapsed = kStepMs * notified + 1;
    int steps = 0;
    while (elapsed <= intervalMs || (steps == 0 && notified == 0)) {
      elapsed += kStepMs;
      ++steps;
    }
    if (steps > 0) {
      hooks_.clock->WaitFor(stopWake_, steps * kStepMs);
      if (!run_.load()) return;
    }
  }
}

void CShareMonitor::StartUp() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Identifiers come from the file unchecked: a huge one must not overflow the delay, a negative
  // one waits not at all.
  const int64_t delay = std::clamp<int64_t>(int64_t{record_.shareId} * kStartDelayPerIdMs, 0,
                                            std::numeric_limits<int>::max());
  hooks_.clock->WaitFor(stopWake_, static_cast<int>(delay));
  // Stopped during the start delay: the drive is not touched at all.
  if (!run_.load()) return;
  const ShareRecord& r = record_;
  const int letter = r.driveLetter;
  status_.connected = 0;
  status_.active.store(r.autostart != 0 ? 1 : 0);
  if (r.autostart) {
    if (ops_->DrivePresent(letter)) ops_->DisconnectTarget(letter, r.primary);
    status_.connected = ops_->ConnectTarget(letter, r.primary);
    if (!status_.connected && r.failoverEnabled) {
      status_.connected = ops_->ConnectTarget(letter, r.failover);
    }
  }
}

void CShareMonitor::Pass(int& notified) {
  const ShareRecord& r = record_;
  const int letter = r.driveLetter;
  int target = -1;
  int ok = 0;
  int changed = 0;

  std::string binding;
  if (ops_->QueryMapping(letter, binding)) {
    if (nocase::Equal(binding, RemoteName(r.primary))) {
      target = 0;
    } else if (r.failoverEnabled && nocase::Equal(binding, BindingName(r.failover))) {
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
  }

  if (status_.connected && r.checkSpace) {
    uint32_t total = totalMb_;
    const uint32_t freeMb = ops_->FreeSpace(letter, &total);
    totalMb_ = total;  // a failed query leaves the total as it was
    status_.freeSpace = static_cast<int32_t>(freeMb);
    changed = 1;
    const int index = std::clamp(static_cast<int>(r.spaceThreshold), 0, 13);
    const uint64_t threshold =
        totalMb_ > 0 ? static_cast<uint64_t>(kSpaceThresholdPercent[index]) * (totalMb_ / 100) : 0;
    if (freeMb < threshold) {
      target = -1;
      if (r.messages && log_ != nullptr) log_->Report(letter, kEventLowSpace);
    }
  }

  if (!changed) return;
  const int newStatus = (ok == 0 || target == -1) ? kStatusOther : target;
  if (status_.statusWindow) {
    status_.changedMark = 1;
    notified = 1;
    status_.statusWindow(r.shareId);
    hooks_.clock->WaitFor(stopWake_, kStepMs);
  }
  if (newStatus == lastStatus_) return;
  lastStatus_ = newStatus;
  ++status_.changeCount;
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
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::lock_guard<std::mutex> holdRecord(recordLock_);
  record_ = record;
  letter_.store(record.driveLetter);
}

ShareRecord CShareMonitor::GetRecord() {
  std::lock_guard<std::mutex> hold(recordLock_);
  return record_;
}

int CShareMonitor::IsConnected() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return status_.connected;
}

int CShareMonitor::HasFailover() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return record_.failoverEnabled;
}

int CShareMonitor::ReleaseCurrentTarget() {
  const int letter = record_.driveLetter;
  if (status_.currentTarget == 0 || record_.failover.targetType == 0) {
    return ops_->DisconnectNetwork(letter);
  }
  return ops_->SubstituteFolder(letter, fixedtext::Get(record_.failover.directory), 0);
}

int CShareMonitor::BindCurrentTarget() {
  const int letter = record_.driveLetter;
  const ShareTarget& t = status_.currentTarget == 1 ? record_.failover : record_.primary;
  if (status_.currentTarget == 0 || t.targetType == 0) {
    return ops_->ConnectShare(letter, fixedtext::Get(t.host), fixedtext::Get(t.directory),
                              fixedtext::Get(t.userName), fixedtext::Get(t.password));
  }
  return ops_->SubstituteFolder(letter, fixedtext::Get(t.directory), 1);
}

int CShareMonitor::DisconnectDrive() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!status_.connected) return 0;
  const int result = ReleaseCurrentTarget();
  status_.connected = result ? 0 : 1;
  status_.active.store(0);
  if (record_.messages && log_ != nullptr) log_->Report(record_.driveLetter, kEventDisconnected);
  status_.changedMark = 1;
  return result;
}

int CShareMonitor::ConnectDrive() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (status_.connected) return 0;
  const int result = BindCurrentTarget();
  status_.connected = result ? 1 : 0;
  status_.active.store(1);
  if (record_.messages && log_ != nullptr) log_->Report(record_.driveLetter, kEventConnected);
  status_.changedMark = 1;
  return result;
}

int CShareMonitor::FailoverDrive() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!record_.failoverEnabled) return 0;
  if (status_.connected) status_.connected = ReleaseCurrentTarget() ? 0 : 1;
  status_.currentTarget = status_.currentTarget == 0 ? 1 : 0;
  const int result = BindCurrentTarget();
  status_.connected = result ? 1 : 0;
  if (record_.messages && log_ != nullptr) log_->Report(record_.driveLetter, kEventFailover);
  status_.changedMark = 1;
  return result;
}

int CShareMonitor::FillListItem(int force, ShareListItem& item) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const int mark = status_.changedMark;
  if (!force && !mark) return 0;
  const ShareTarget& t = status_.currentTarget == 1 ? record_.failover : record_.primary;
  item.status = status_.connected ? (status_.currentTarget == 1 ? 1 : 0) : kStatusOther;
  if (item.status == kStatusOther) status_.freeSpace = 0;
  char drive[3] = {static_cast<char>(record_.driveLetter), ':', 0};
  item.drive = drive;
  item.target = status_.currentTarget == 1 ? BindingName(t) : RemoteName(t);
  item.target.resize(fixedtext::CutLength(item.target, 511));
  item.changes = std::to_string(status_.changeCount);
  item.free = record_.checkSpace ? std::to_string(status_.freeSpace) : " ";
  status_.changedMark = 0;
  return mark;
}

void CShareMonitor::SetSettings(const MonitorSettings& settings) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  status_.settings = settings;
  status_.interval = settings.interval * 1000;
}

void CShareMonitor::SetWindow(StatusNotify window) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  status_.statusWindow = std::move(window);
}

void CShareMonitor::SetActions(const ActionCommands& actions) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  status_.actions = actions;
}

CShareMonitor::StatusSnapshot CShareMonitor::Status() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return {status_.active.load(), status_.freeSpace,
          status_.changeCount,   status_.changedMark,
          status_.currentTarget, status_.connected,
          status_.interval,      static_cast<bool>(status_.statusWindow)};
}
