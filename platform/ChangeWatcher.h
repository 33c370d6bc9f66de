// Tells when the machine's situation has changed so that every drive is worth a look at once,
// instead of at the end of its interval: the machine has resumed from suspend, or its addresses
// or default route have changed (a cable plugged in, another Wi-Fi, a VPN up or down).
//
// Thread contract: Start and Stop from one thread (the program's start and end); `changed` runs
// on the watcher's own thread and must return at once. After Stop has returned it never runs.
#pragma once

#include <functional>
#include <memory>

namespace platform {

enum class Change {
  kResumed,  // back from suspend
  kNetwork,  // an address or the default route came or went
};

class IChangeWatcher {
 public:
  virtual ~IChangeWatcher() = default;
  // Starts watching; changes that come in a burst (one address change is several messages)
  // make one call. Where nothing can be watched (no system bus, no netlink), nothing is called.
  virtual void Start(std::function<void(Change)> changed) = 0;
  virtual void Stop() = 0;
};

// The machine's own: logind's PrepareForSleep(false) on the system bus, sent by the owner of
// org.freedesktop.login1 alone, and the kernel's route and address messages (netlink).
std::unique_ptr<IChangeWatcher> MakeSystemChangeWatcher();

}  // namespace platform
