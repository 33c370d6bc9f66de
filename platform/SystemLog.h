// The system log: the systemd journal where it runs, otherwise syslog through /dev/log.
//
// Whether a system log is there is decided by its socket's existence only: a send reports
// success with no one listening, so its result says nothing.
//
// Thread contract: every function and the real sink may be used from any thread.
#pragma once

#include <string>

namespace platform {

// Where the two receivers listen. The real sink always sends to the system's fixed sockets; these
// paths decide only whether a receiver counts as there, so tests can point them at sockets of
// their own.
struct SystemLogSockets {
  std::string journal = "/run/systemd/journal/socket";
  std::string devLog = "/dev/log";
};

// Replaces the paths that the checks below look at and returns the previous ones.
SystemLogSockets SetSystemLogSockets(SystemLogSockets sockets);

// True when the journal's socket or /dev/log exists as a socket.
bool SystemLogReachable();

// Whether the program's log is the system log now (the event log says so when it opens), for
// notices that go to the journal only when the user reads the program's log there.
void SetSystemLogChosen(bool chosen);
bool SystemLogChosen();

class ISystemLog {
 public:
  virtual ~ISystemLog() = default;
  // One entry: an error (priority err) or information (priority info), the event's code in a
  // field of its own where the receiver keeps fields, and the message text.
  virtual void Send(bool error, int eventCode, const std::string& message) = 0;
};

// The process's real sink. With the journal's socket present it sends to the journal
// (SYSLOG_IDENTIFIER=ORBELIN, ORBELIN_EVENT=<code>); else, with /dev/log present, to syslog with
// the ident "ORBELIN" and the user facility; with neither the entry is dropped.
ISystemLog& SystemLogSink();

// One notice entry (what the program refused, not a drive event) in the real system log: in the
// journal with MESSAGE_ID=messageId, PRIORITY=4 (warning), SYSLOG_IDENTIFIER=ORBELIN and
// ORBELIN_NOTICE=name; else in syslog as a warning; else nowhere.
void SendNoticeEntry(const char* messageId, const char* name, const std::string& message);

}  // namespace platform
