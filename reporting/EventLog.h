// The program's one reporter of events: each event (a drive letter and an event code) becomes a
// line appended to the log file, an entry in the system log, or nothing, as the last Open chose.
//
// Thread contract: every operation takes the object's one recursive lock, so lines never
// interleave and the file or sink never changes while an entry is being written. Callers may hold
// a share's lock when they report (share lock first, then this one); this class calls nothing of
// the program's while holding its lock, only the file and the system-log sink.
#pragma once

#include <mutex>
#include <string>

#include "platform/AppendFile.h"
#include "platform/SystemLog.h"

class CEventLog {
 public:
  // Uses the process's real system-log sink.
  CEventLog();
  // sink: where system-log entries go; nullptr drops them. Not owned; must outlive this object.
  explicit CEventLog(platform::ISystemLog* sink);
  ~CEventLog();
  CEventLog(const CEventLog&) = delete;
  CEventLog& operator=(const CEventLog&) = delete;

  // Closes whatever is open, then with logEnabled not 0 starts writing: to the system log when
  // logType is not 0, else to fileName (created when missing, always appended to). A file that
  // cannot be opened leaves the log closed.
  void Open(int logType, int logEnabled, const std::string& fileName);
  // Writes the event's message; a code outside the message table, or a closed log, writes nothing.
  void Report(int driveLetter, int code);
  bool IsOpen() const;

 private:
  bool OpenFile();
  void CloseFile();
  void WriteFileLine(int code, const std::string& message);
  void WriteSystemLogEntry(bool error, int code, const std::string& message);

  platform::ISystemLog* const sink_;  // constant after construction

  mutable std::recursive_mutex lock_;
  // Guarded by lock_:
  int open_ = 0;                            // 1 while events are written
  platform::AppendFile file_;               // the log file, in file mode while open_
  platform::ISystemLog* source_ = nullptr;  // the sink held, in system-log mode while open_
  int mode_ = 0;                            // 0 = file, otherwise system log
  std::string fileName_;                    // the file of the last enabling Open
};
