// Runs a call that may wait on a server (a listing, a statvfs, a mount through a share) on a
// worker thread and waits for it at most kServerCallBound. A call still running after that is left
// to finish by itself and its late result dropped; while it runs, further calls with the same key
// (a path, a share) fail at once without being started, so a dead server never holds more than
// one worker per key.
//
// Workers are long-lived and shared by all keys: a call goes to a waiting worker, and a new worker
// is started only when none waits (so a stuck worker never delays another key's call). A worker
// freed from a stuck call returns to the pool; workers beyond a few waiting ones end.
//
// Calls that wait on no thread (asynchronous GIO calls on the GIO loop) take the same bound and
// the same keys without a worker: they report their end through a Finish.
//
// What is kept: for every call given up and not yet ended, its key in the stuck list and the
// call's own state (the call itself decides what that holds: a worker's stack, a GIO job). As a
// stuck key starts nothing new, that is at most one per key (a path, a share) at any time.
//
// Thread contract: any thread may run calls at any time; the pool and the list of stuck keys are
// process-wide.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace platform {

// What a caller does about a call that has not answered within `after`: keepWaiting runs on the
// caller's thread (it may take its time, a host probe for one) and says whether the call is still
// worth waiting for up to its bound (true) or is given up at once, as at the bound (false). An
// answer that came while keepWaiting ran is taken either way. Without keepWaiting the call is
// waited for up to its bound.
struct SlowAnswer {
  std::chrono::milliseconds after{0};
  std::function<bool()> keepWaiting;
};

// The call must own everything it touches (capture shared state by value): once given up, it may
// still run after the caller has returned. onGiveUp, when given, runs on the caller's thread
// when the call is given up (to cancel it). Returns the call's result, or false when the call
// did not finish in time, could not be started, or an earlier call for the key is still stuck.
bool RunBounded(const std::string& key, std::function<bool()> call,
                std::function<void()> onGiveUp = {},
                std::chrono::milliseconds bound = std::chrono::milliseconds(-1),
                const SlowAnswer& slow = {});

// Starts the call on a worker without waiting for it: the key counts as stuck until the call has
// ended, so the call must bound itself. False when the key is stuck already or no worker could be
// started.
bool StartBounded(const std::string& key, std::function<bool()> call);

// The end of an asynchronous call: its result, given once, from any thread. Later calls do
// nothing.
using Finish = std::function<void(bool result)>;

// An asynchronous call under the same bound and key rules as RunBounded: start begins the call
// (on the caller's thread; it must not wait) and hands it the Finish to call when it has ended.
// start returns false when the call could not begin; then it must never call the Finish. Past the
// bound onGiveUp runs (to cancel the call) and the key stays stuck until the Finish is called.
bool RunBoundedAsync(const std::string& key, std::function<bool(Finish)> start,
                     std::function<void()> onGiveUp = {},
                     std::chrono::milliseconds bound = std::chrono::milliseconds(-1));

// StartBounded for an asynchronous call: nobody waits, the key counts as stuck until the Finish
// is called, so the call must bound itself. False when the key is stuck already or start failed.
bool StartBoundedAsync(const std::string& key, std::function<bool(Finish)> start);

// True while a given-up call for key is still running.
bool IsStuck(const std::string& key);

// Worker threads that exist now (waiting or running a call), for tests and diagnostics.
int BoundedWorkers();

// Timing of drive calls, for measuring where a failover's time goes: on when the environment
// has ORBELIN_TRACE_DRIVES=1 at the first call, off (and silent) otherwise. Each line goes to
// stderr: "orbelin-trace: <wall-clock seconds of its start> <what> <detail> <ms taken> ok|fail".
bool DriveTraceOn();
void DriveTrace(const char* what, const std::string& detail,
                std::chrono::steady_clock::time_point began, bool ok);

}  // namespace platform
