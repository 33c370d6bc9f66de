// The one clock of the monitors and the share list: every wait of a monitor thread (the start
// delay, the interval steps, the pause after a notification) and the pause per list row goes
// through it, so tests can run the loop in virtual time without changing its logic. The shipped
// program uses SystemClock(), which is real time.
//
// Thread contract: a clock may be used by any number of threads at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A signal that ends a wait early (a monitor being stopped, or given work). Once set it stays
// set until Reset.
class WakeSignal {
 public:
  void Set();
  // Clears the signal. A waiter that resets it must look at what it is woken for afterwards, so
  // that a Set between its wake-up and the reset is not lost.
  void Reset() { set_.store(false); }
  bool IsSet() const { return set_.load(); }

  // Waits up to ms real milliseconds for Set. True when set.
  bool WaitRealMs(int ms);

 private:
  std::atomic<bool> set_{false};
  std::mutex mutex_;  // pairs with cv_; guards nothing but the wake-up handshake
  std::condition_variable cv_;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Waits ms milliseconds of this clock's time; nothing ends it early.
  virtual void Sleep(int ms) = 0;
  // Waits ms milliseconds of this clock's time, or less when wake is set (at once when it is set
  // already). True when the wait ended because of wake.
  virtual bool WaitFor(WakeSignal& wake, int ms) = 0;
  // This clock's time in milliseconds, from an arbitrary start: for waits that go on after an
  // early wake-up.
  virtual int64_t NowMs() = 0;
};

// Real time.
IClock& SystemClock();

}  // namespace platform
