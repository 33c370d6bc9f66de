// The machine's own change watcher: the kernel's route and address messages on a netlink socket
// (an address that comes or goes, a default route of the main table that comes or goes; an
// address the kernel announces again unchanged, or any other route, is no change) and logind's
// PrepareForSleep(false) on the system bus, from the owner of org.freedesktop.login1 only. A
// burst of messages within 100 ms makes one call per kind of change.
//
// Without netlink access, or without a system bus, that half watches nothing, silently: the
// monitors then keep to their intervals as before.
//
// Thread contract: as IChangeWatcher. Everything runs on one thread of its own with a GLib main
// context of its own; Start returns once that thread is watching.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/ChangeWatcher.h"

namespace platform {

class SystemChangeWatcher : public IChangeWatcher {
 public:
  SystemChangeWatcher();
  ~SystemChangeWatcher() override;
  SystemChangeWatcher(const SystemChangeWatcher&) = delete;
  SystemChangeWatcher& operator=(const SystemChangeWatcher&) = delete;

  void Start(std::function<void(Change)> changed) override;
  void Stop() override;

  // What the started watcher found to watch.
  bool WatchesNetwork() const { return watchesNetwork_.load(); }
  bool WatchesResume() const { return watchesResume_.load(); }

 private:
  struct Watch;  // the watcher thread's sockets, bus connection and known state
  std::unique_ptr<Watch> watch_;
  std::atomic<bool> watchesNetwork_{false}, watchesResume_{false};
  std::thread thread_;
};

}  // namespace platform
