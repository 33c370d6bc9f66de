#include "platform/BoundedCall.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/DriveEnv.h"

namespace platform {

namespace {

// Waiting workers kept for the next calls; with the drive operations one at a time (the
// default) one is enough, parallel monitors briefly need a few.
constexpr int kMaxWaitingWorkers = 4;

struct Call {
  std::string key;
  std::function<bool()> fn;  // run and cleared by the worker; empty for an asynchronous call
  std::mutex mutex;          // guards done, abandoned, result
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  bool result = false;
  bool started = false;  // guarded by the pool's mutex: a worker took the call
};

struct Pool {
  std::mutex mutex;  // guards every member below; taken before any Call's mutex
  std::condition_variable work;
  std::deque<std::shared_ptr<Call>> queue;
  int waiting = 0;  // workers waiting for a call
  int workers = 0;  // workers alive
  std::multiset<std::string> stuck;
};

// Never destroyed: a stuck worker may still reach it while the process ends.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

// The call has ended with result: a waiting caller gets it, a given-up call frees its key.
void EndLocked(Pool& p, Call& call, bool result) {
  std::lock_guard<std::mutex> holdCall(call.mutex);
  if (call.done) return;
  call.result = result;
  call.done = true;
  if (call.abandoned) {
    auto it = p.stuck.find(call.key);
    if (it != p.stuck.end()) p.stuck.erase(it);
  }
  call.cv.notify_all();
}

void Worker() {
  Pool& p = ThePool();
  std::unique_lock<std::mutex> hold(p.mutex);
  for (;;) {
    ++p.waiting;
    p.work.wait(hold, [&] { return !p.queue.empty(); });
    --p.waiting;
    std::shared_ptr<Call> call = std::move(p.queue.front());
    p.queue.pop_front();
    call->started = true;
    hold.unlock();
    bool result = call->fn();
    // The call's captures (a mount job, a path) go now, on this thread, not with the last
    // reference wherever that is.
    call->fn = nullptr;
    hold.lock();
    EndLocked(p, *call, result);
    if (p.waiting >= kMaxWaitingWorkers) break;
  }
  --p.workers;
}

// Queues the call; a new worker starts when no worker waits for one. False when the key is stuck
// or when no worker could be started and none waits.
bool SubmitLocked(Pool& p, const std::shared_ptr<Call>& call) {
  if (p.stuck.count(call->key) > 0) return false;
  if (p.waiting <= static_cast<int>(p.queue.size())) {
    try {
      std::thread(Worker).detach();
      ++p.workers;
    } catch (const std::system_error&) {
      if (p.waiting <= static_cast<int>(p.queue.size())) return false;
    }
  }
  p.queue.push_back(call);
  p.work.notify_one();
  return true;
}

bool TraceWanted() {
  static const bool on = [] {
    const char* v = std::getenv("ORBELIN_TRACE_DRIVES");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

}  // namespace

bool IsStuck(const std::string& key) {
  Pool& p = ThePool();
  std::lock_guard<std::mutex> hold(p.mutex);
  return p.stuck.count(key) > 0;
}

int BoundedWorkers() {
  Pool& p = ThePool();
  std::lock_guard<std::mutex> hold(p.mutex);
  return p.workers;
}

namespace {

// Waits for a call that has begun (queued for a worker, or started asynchronously) until
// deadline, asking `slow` on the way; past it, gives the call up.
bool WaitOrGiveUp(const std::shared_ptr<Call>& state, const std::function<void()>& onGiveUp,
                  std::chrono::milliseconds bound, const SlowAnswer& slow,
                  std::chrono::steady_clock::time_point deadline) {
  const std::string& key = state->key;
  {
    std::unique_lock<std::mutex> hold(state->mutex);
    const auto answered = [&] { return state->done; };
    bool wait = true;
    if (slow.keepWaiting && slow.after < bound) {
      if (state->cv.wait_until(hold, deadline - bound + slow.after, answered)) return state->result;
      // Asked without the call's lock: the worker must be able to finish meanwhile.
      hold.unlock();
      wait = slow.keepWaiting();
      hold.lock();
      if (state->done) return state->result;
    }
    if (wait && state->cv.wait_until(hold, deadline, answered)) return state->result;
  }
  Pool& p = ThePool();
  {
    std::lock_guard<std::mutex> holdPool(p.mutex);
    std::lock_guard<std::mutex> hold(state->mutex);
    if (state->done) return state->result;
    if (!state->started) {
      // Never begun: nothing runs for the key, so it is not stuck.
      for (auto it = p.queue.begin(); it != p.queue.end(); ++it) {
        if (*it == state) {
          p.queue.erase(it);
          break;
        }
      }
      return false;
    }
    state->abandoned = true;
    p.stuck.insert(key);
  }
  if (onGiveUp) onGiveUp();
  return false;
}

Finish FinishOf(const std::shared_ptr<Call>& state) {
  return [state](bool result) {
    Pool& p = ThePool();
    std::lock_guard<std::mutex> hold(p.mutex);
    EndLocked(p, *state, result);
  };
}

}  // namespace

bool RunBounded(const std::string& key, std::function<bool()> call, std::function<void()> onGiveUp,
                std::chrono::milliseconds bound, const SlowAnswer& slow) {
  if (bound.count() < 0) bound = kServerCallBound;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto state = std::make_shared<Call>();
  state->key = key;
  state->fn = std::move(call);
  {
    Pool& p = ThePool();
    std::lock_guard<std::mutex> hold(p.mutex);
    if (!SubmitLocked(p, state)) return false;
  }
  return WaitOrGiveUp(state, onGiveUp, bound, slow, deadline);
}

bool RunBoundedAsync(const std::string& key, std::function<bool(Finish)> start,
                     std::function<void()> onGiveUp, std::chrono::milliseconds bound) {
  if (bound.count() < 0) bound = kServerCallBound;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto state = std::make_shared<Call>();
  state->key = key;
  Pool& p = ThePool();
  {
    std::lock_guard<std::mutex> hold(p.mutex);
    if (p.stuck.count(key) > 0) return false;
    state->started = true;
  }
  // Not under the pool's lock: the call may end (and take the lock) before start returns.
  if (!start(FinishOf(state))) return false;
  return WaitOrGiveUp(state, onGiveUp, bound, {}, deadline);
}

bool StartBoundedAsync(const std::string& key, std::function<bool(Finish)> start) {
  auto state = std::make_shared<Call>();
  state->key = key;
  state->abandoned = true;  // nobody waits: the end clears the key
  Pool& p = ThePool();
  {
    std::lock_guard<std::mutex> hold(p.mutex);
    if (p.stuck.count(key) > 0) return false;
    state->started = true;
    p.stuck.insert(key);
  }
  if (start(FinishOf(state))) return true;
  std::lock_guard<std::mutex> hold(p.mutex);
  EndLocked(p, *state, false);
  return false;
}

bool StartBounded(const std::string& key, std::function<bool()> call) {
  auto state = std::make_shared<Call>();
  state->key = key;
  state->fn = std::move(call);
  state->abandoned = true;  // nobody waits: the worker clears the key when the call ends
  Pool& p = ThePool();
  std::lock_guard<std::mutex> hold(p.mutex);
  if (!SubmitLocked(p, state)) return false;
  p.stuck.insert(key);
  return true;
}

bool DriveTraceOn() {
  return TraceWanted();
}

void DriveTrace(const char* what, const std::string& detail,
                std::chrono::steady_clock::time_point began, bool ok) {
  if (!TraceWanted()) return;
  using namespace std::chrono;
  const auto taken = steady_clock::now() - began;
  // Wall-clock time of the call's start, so a trace lines up with outside timestamps.
  const auto at = duration_cast<milliseconds>((system_clock::now() - taken).time_since_epoch());
  std::fprintf(stderr, "orbelin-trace: %lld.%03lld %s %s %lld %s\n",
               static_cast<long long>(at.count() / 1000), static_cast<long long>(at.count() % 1000),
               what, detail.c_str(),
               static_cast<long long>(duration_cast<milliseconds>(taken).count()),
               ok ? "ok" : "fail");
}

}  // namespace platform
