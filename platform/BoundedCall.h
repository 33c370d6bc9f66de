// Runs a call that may wait on a server (a listing, a statvfs, a mount through a share) on a thread
// of its own and waits for it at most kServerCallBound. A call still running after that is left to
// finish by itself and its late result dropped; while it runs, further calls with the same key
// (a path, a share) fail at once, so a dead server never collects more than one stuck thread per
// key.
//
// Thread contract: any thread may run calls at any time; the list of stuck keys is process-wide.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace platform {

// The call must own everything it touches (capture shared state by value): once given up, it may
// still run after the caller has returned. onGiveUp, when given, runs on the caller's thread
// when the bound passes (to cancel the call). Returns the call's result, or false when the call
// did not finish in time, could not be started, or an earlier call for the key is still stuck.
bool RunBounded(const std::string& key, std::function<bool()> call,
                std::function<void()> onGiveUp = {},
                std::chrono::milliseconds bound = std::chrono::milliseconds(-1));

// True while a given-up call for key is still running.
bool IsStuck(const std::string& key);

}  // namespace platform
