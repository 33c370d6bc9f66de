// The names of the running program's session-bus interface, shared by the program that serves
// it (CBusService) and the commands that call it (CCommandLine). The README documents it for
// other programs.
//
//   bus name org.tamrik.Orbelin, object /org/tamrik/Orbelin, interface org.tamrik.Orbelin1
//
//   ListDrives() -> aa{sv}         one dict per watched drive, in the status list's order:
//                                  "letter" s ("F"), "state" s (primary / failover /
//                                  unavailable), "target" s, "changes" i, "free-mb" x (only
//                                  when the drive's free-space check is on)
//   ListShares() -> aa{sv}         the stored definitions (no passwords): "letter", "share",
//                                  "user", "failover" or "failover-folder", "failover-user",
//                                  "autostart" b, "messages" b, "reconnect" b, "space-check" i
//                                  (percent, 0 off), "connect-action", "failover-action",
//                                  "error-action" (names, "" none, "#7" for an id the action
//                                  file lacks)
//   Connect(s letter) -> b         the status window's buttons: true when the drive is
//   Disconnect(s letter) -> b      connected (released, failed over) afterwards
//   Failover(s letter) -> b
//   AddShare(s letter, s share, a{sv} options) -> s   options: "user", "password", "failover",
//                                  "failover-user", "failover-password", "failover-folder" (s),
//                                  "autostart", "messages", "reconnect" (b), "space-check" (i),
//                                  "connect-action", "failover-action", "error-action" (s);
//                                  returns the drive ("F:")
//   RemoveShare(s letter)
//   ShowStatus()                   the tray program opens or raises its status window
//   signal DriveChanged(s letter, s state)   on every reported change of a drive's state
//
// Letters may be written "F" or "F:", in either case.
#pragma once

namespace bus {

inline constexpr const char* kService = "org.tamrik.Orbelin";
inline constexpr const char* kPath = "/org/tamrik/Orbelin";
inline constexpr const char* kInterface = "org.tamrik.Orbelin1";

// Errors, each with a one-line message for the user.
inline constexpr const char* kErrorInvalidArgs = "org.tamrik.Orbelin1.Error.InvalidArgs";
inline constexpr const char* kErrorUnknownDrive = "org.tamrik.Orbelin1.Error.UnknownDrive";
inline constexpr const char* kErrorLocked = "org.tamrik.Orbelin1.Error.Locked";
inline constexpr const char* kErrorNoWindow = "org.tamrik.Orbelin1.Error.NoWindow";
inline constexpr const char* kErrorFailed = "org.tamrik.Orbelin1.Error.Failed";
inline constexpr const char* kErrorEnding = "org.tamrik.Orbelin1.Error.Ending";

inline constexpr const char* kStatePrimary = "primary";
inline constexpr const char* kStateFailover = "failover";
inline constexpr const char* kStateUnavailable = "unavailable";

// How long a command waits for the program's answer: a manual operation on a server that does
// not answer takes several bounded steps (probe, mount, listing).
inline constexpr int kCallTimeoutMs = 60000;

}  // namespace bus
