// The outcome of a target test (the share sheet's Test buttons): the 1 or 0 every drive
// operation gives, and for a failure the reason the user is told, taken from the drive layer's
// own error (the probe's result, GIO's error for the mount, the folder's stat).
//
// Thread contract: a plain value.
#pragma once

#include <string>

struct TargetCheck {
  enum class Reason {
    kNone,            // the test passed
    kHostDown,        // the host does not answer (the probe, or the server within the bound)
    kLoginRefused,    // the server refused the user name or password
    kShareNotFound,   // the server has no share of that name
    kFolderNotFound,  // the local folder does not exist
    kNotListable,     // mounted, but its listing failed
    kUnavailable,     // no network drives here at all (no D-Bus session, GVfs or gvfsd-fuse)
    kOther,           // anything else: the message says what
  };

  int ok = 0;
  Reason reason = Reason::kNone;
  std::string message;  // the drive layer's own words, where it had any

  static TargetCheck Passed() { return TargetCheck{1, Reason::kNone, {}}; }
  static TargetCheck Failed(Reason reason, std::string message = {}) {
    return TargetCheck{0, reason, std::move(message)};
  }
};
