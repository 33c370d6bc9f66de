// A virtual-time clock for monitor and share-list tests. Threads that wait on it stand still
// until the test moves time forward with Advance, which lets them go in deadline order and, before
// each step, waits until the expected number of threads is waiting again. A pass of a monitor thus
// runs completely between two steps, and a test sees exactly which pass did what.
//
// The thread that constructed the clock is the test's own: its waits (the 5 ms per list row)
// return at once and move no time, so the test never blocks itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

class FakeClock : public platform::IClock {
 public:
  FakeClock() : driver_(std::this_thread::get_id()) {}

  void Sleep(int ms) override { Wait(nullptr, ms); }
  bool WaitFor(platform::WakeSignal& wake, int ms) override { return Wait(&wake, ms); }

  int64_t NowMs() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return now_;
  }
  int Waiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(waiters_.size());
  }

  // From now on every wait ends at once (time still moves by its length): for tearing down, when
  // the test no longer counts the threads.
  void RunFree() {
    std::lock_guard<std::mutex> hold(mutex_);
    free_ = true;
    for (Waiter* w : waiters_) w->released = true;
    waiters_.clear();
    released_.notify_all();
  }

  // Moves time forward by ms at once and lets every thread whose wait ends by then go, without
  // waiting for any to come back: for threads that are to run into calls that never return.
  void Jump(int64_t ms) {
    std::lock_guard<std::mutex> hold(mutex_);
    now_ += std::max<int64_t>(ms, 0);
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      if ((*it)->deadline <= now_) {
        (*it)->released = true;
        it = waiters_.erase(it);
      } else {
        ++it;
      }
    }
    released_.notify_all();
  }

  // Waits (real time, bounded) until `threads` threads wait on the clock.
  bool Settle(int threads) {
    std::unique_lock<std::mutex> hold(mutex_);
    return SettleLocked(hold, threads);
  }

  // Moves virtual time forward by ms. `threads` is how many threads wait on the clock when
  // nothing runs (the live monitors). False when the threads did not come back to the clock
  // within a few real seconds (a thread hung or ended unexpectedly).
  bool Advance(int64_t ms, int threads) {
    std::unique_lock<std::mutex> hold(mutex_);
    const int64_t target = now_ + ms;
    for (;;) {
      if (!SettleLocked(hold, threads)) return false;
      int64_t next = target + 1;
      for (Waiter* w : waiters_) next = std::min(next, w->deadline);
      if (next > target) {
        now_ = target;
        return true;
      }
      now_ = std::max(now_, next);
      for (auto it = waiters_.begin(); it != waiters_.end();) {
        if ((*it)->deadline <= now_) {
          (*it)->released = true;
          it = waiters_.erase(it);
        } else {
          ++it;
        }
      }
      released_.notify_all();
    }
  }

 private:
  struct Waiter {
    int64_t deadline;
    bool released;
  };

  bool SettleLocked(std::unique_lock<std::mutex>& hold, int threads) {
    return arrived_.wait_for(hold, std::chrono::seconds(10),
                             [&] { return static_cast<int>(waiters_.size()) == threads; });
  }

  bool Wait(platform::WakeSignal* wake, int ms) {
    if (std::this_thread::get_id() == driver_) return wake != nullptr && wake->IsSet();
    std::unique_lock<std::mutex> hold(mutex_);
    if (wake != nullptr && wake->IsSet()) return true;
    if (free_) {
      now_ += std::max(ms, 0);
      return false;
    }
    Waiter self{now_ + std::max(ms, 0), false};
    waiters_.push_back(&self);
    arrived_.notify_all();
    while (!self.released) {
      // The wake signal has its own lock; look at it every real millisecond.
      released_.wait_for(hold, std::chrono::milliseconds(1));
      if (!self.released && wake != nullptr && wake->IsSet()) {
        waiters_.remove(&self);
        arrived_.notify_all();
        return true;
      }
    }
    return false;
  }

  const std::thread::id driver_;
  std::mutex mutex_;  // guards now_ and waiters_
  std::condition_variable arrived_;
  std::condition_variable released_;
  int64_t now_ = 0;
  bool free_ = false;
  std::list<Waiter*> waiters_;
};
