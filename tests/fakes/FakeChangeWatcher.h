// A change watcher the test fires by hand: Fire calls the watcher's callback on the test's own
// thread, as the real watcher calls it on its thread.
//
// Thread contract: Start, Stop and Fire from any thread; Fire after Stop calls nothing.
#pragma once

#include <functional>
#include <mutex>

#include "platform/ChangeWatcher.h"

class FakeChangeWatcher : public platform::IChangeWatcher {
 public:
  void Start(std::function<void(platform::Change)> changed) override {
    std::lock_guard<std::mutex> hold(mutex_);
    changed_ = std::move(changed);
    ++starts_;
  }
  void Stop() override {
    std::lock_guard<std::mutex> hold(mutex_);
    changed_ = nullptr;
  }
  // Calls the callback (held under the fake's lock, so a Stop waits for a call in progress, as
  // the real watcher's does). False when not started.
  bool Fire(platform::Change change) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!changed_) return false;
    changed_(change);
    return true;
  }
  bool Started() {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<bool>(changed_);
  }
  int Starts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return starts_;
  }

 private:
  std::mutex mutex_;  // guards changed_ and starts_
  std::function<void(platform::Change)> changed_;
  int starts_ = 0;
};
