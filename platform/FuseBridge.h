// GVfs's FUSE bridge: the daemon gvfsd-fuse that gives every GVfs mount its local path under the
// bridge's folder ($XDG_RUNTIME_DIR/gvfs). When it ends or is killed (as happens to some systems
// across a suspend), every share's path is gone or dead and every drive falls back to its
// failover, though the shares are still mounted.
//
// The bridge is brought back the way the desktop's gvfsd starts it: "gvfsd-fuse -f <folder>",
// detached, output discarded, after a killed bridge's dead mount has been detached from the
// folder. Once per disappearance: a bridge that could not be started is not tried again until it
// has been seen serving again (started by someone else), so a broken bridge costs no retry per
// pass. Each restart and each failure is said once: on standard error and, when the program's log
// is the system log, in the journal (never in the log file, which keeps only event lines).
//
// Thread contract: any thread, any time. One restart runs at a time; callers that come meanwhile
// wait for it (at most kBridgeStartBound and the detach).
#pragma once

#include <chrono>
#include <string>

namespace platform {

// How long a started bridge is given to serve its folder.
inline constexpr std::chrono::milliseconds kBridgeStartBound{5000};

// True when the bridge serves its folder (a slow answer counts as serving: a busy bridge is not a
// gone one). When it does not, starts it as above and is true when it serves then.
bool EnsureFuseBridge();

// The bridge's folder: $XDG_RUNTIME_DIR/gvfs (~/.gvfs without a runtime folder, as gvfsd has it).
std::string FuseBridgeFolder();

// The bridge's notices said so far in this run, for tests and diagnostics.
int FuseBridgeRestarts();
int FuseBridgeFailures();

}  // namespace platform
