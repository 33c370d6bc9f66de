/*
 * Real-time waiting: RealClock sleeps on the steady clock's scale or hands an interruptible wait
 * to the WakeSignal, whose flag and condition variable end it early.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

void WakeSignal::Set() {
  {
    // Without the lock, a Set between a waiter's check of the flag and its sleep would go
    // unnoticed until the time-out.
    std::lock_guard<std::mutex> hold(mutex_);
    set_.store(true);
  }
  cv_.notify_all();
}

bool WakeSignal::WaitRealMs(int ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  // A negative ms becomes 0, which just reports the flag.
  return cv_.wait_for(hold, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                      [this] { return set_.load(); });
}

namespace {

class RealClock : public IClock {
 public:
  void Sleep(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool WaitFor(WakeSignal& wake, int ms) override { return wake.WaitRealMs(ms); }
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

IClock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace platform
