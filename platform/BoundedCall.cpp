#include "platform/BoundedCall.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/DriveEnv.h"

namespace platform {

namespace {

struct Registry {
  std::mutex mutex;  // guards stuck; taken before any Call's mutex
  std::multiset<std::string> stuck;
};

// Never destroyed: a given-up thread may still reach it while the process ends.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

struct Call {
  std::mutex mutex;  // guards done, abandoned, result
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  bool result = false;
};

}  // namespace

bool IsStuck(const std::string& key) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  return r.stuck.count(key) > 0;
}

bool RunBounded(const std::string& key, std::function<bool()> call, std::function<void()> onGiveUp,
                std::chrono::milliseconds bound) {
  if (bound.count() < 0) bound = kServerCallBound;
  if (IsStuck(key)) return false;
  auto state = std::make_shared<Call>();
  try {
    std::thread([state, key, fn = std::move(call)]() {
      bool result = fn();
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> holdRegistry(r.mutex);
      std::lock_guard<std::mutex> hold(state->mutex);
      state->result = result;
      state->done = true;
      if (state->abandoned) {
        auto it = r.stuck.find(key);
        if (it != r.stuck.end()) r.stuck.erase(it);
      }
      state->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  {
    std::unique_lock<std::mutex> hold(state->mutex);
    if (state->cv.wait_for(hold, bound, [&] { return state->done; })) return state->result;
  }
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> holdRegistry(r.mutex);
    std::lock_guard<std::mutex> hold(state->mutex);
    if (state->done) return state->result;
    state->abandoned = true;
    r.stuck.insert(key);
  }
  if (onGiveUp) onGiveUp();
  return false;
}

}  // namespace platform
