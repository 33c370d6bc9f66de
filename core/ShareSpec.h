// A new watched drive as a command asks for it (the program's command line, or another program
// through the session bus): the drive letter, the targets as "//HOST/SHARE" texts, the flags and
// the actions by name. It is checked as the share sheet's Add checks its pages and turned into
// the record the sheet would store, with the sheet's defaults for everything not given.
//
// Thread contract: plain functions on values. BuildShareRecord reads the action list, which
// belongs to the thread that owns it (the user-interface thread in the running program).
#pragma once

#include <optional>
#include <string>

#include "core/ShareRecord.h"

class CActionList;

struct ShareSpec {
  std::string letter;   // "F", "F:", "f" or "f:"
  std::string primary;  // "//HOST/SHARE" (or "\\HOST\SHARE")
  std::string user;     // empty: guest access; "DOMAIN\user" works
  std::string password;
  // At most one of the two failover targets: a second share or a local folder.
  std::string failover;  // "//HOST/SHARE"
  std::string failoverUser;
  std::string failoverPassword;
  std::string failoverFolder;  // an absolute path
  bool autostart = false;
  bool messages = false;
  bool reconnect = false;
  int spacePercent = 0;  // 0: no free-space check; otherwise one of kSpaceThresholdPercent
  // Action descriptions as the share sheet's Actions page lists them; empty: none.
  std::string connectAction;
  std::string failoverAction;
  std::string errorAction;
};

namespace sharespec {

// The sheet's text limits, in bytes of UTF-8.
inline constexpr size_t kHostMax = 32;
inline constexpr size_t kDirectoryMax = 128;
inline constexpr size_t kUserMax = 40;
inline constexpr size_t kFailoverUserMax = 20;
inline constexpr size_t kPasswordMax = 20;
// The sheet's threshold when the free-space check is off: "10%".
inline constexpr int kDefaultThresholdIndex = 5;

// 'C'..'Z' for "F", "F:", "f" or "f:"; nullopt for anything else.
std::optional<int> ParseLetter(const std::string& text);
// Host and share name of "//HOST/SHARE" or "\\HOST\SHARE": both not empty, no further separator.
bool ParseRemote(const std::string& text, std::string* host, std::string* share);
// The index into kSpaceThresholdPercent of a percentage the sheet offers; nullopt otherwise.
std::optional<int> ThresholdIndex(int percent);

// The record the sheet's Add would store for spec (shareId 0, reserved bytes zero), or false and
// a one-line reason when the sheet would not accept it: a letter outside C..Z, a malformed
// target, a text over its field's limit, a failover both remote and local, an unknown action.
// Whether the letter is free is the caller's to check (LetterInUse), against its own list.
bool BuildShareRecord(const ShareSpec& spec, CActionList& actions, ShareRecord* rec,
                      std::string* error);

// Why the sheet would not offer `letter` for a new share, or "" when it would: a share already
// watches it, or its entry in the drive folder is the user's own (or a folder binding):
// driveType as CDriveOps::DriveType gives it.
std::string LetterInUse(int letter, bool watched, int driveType);

// "F:".
std::string DriveText(int letter);
// What a letter bound to the share's current target (0 primary, 1 failover) shows as its path:
// "\\host\share", or the folder of a local failover.
std::string TargetText(const ShareRecord& rec, int currentTarget);
// A target as a command gives it: "//host/share".
std::string RemoteText(const ShareTarget& target);

}  // namespace sharespec
