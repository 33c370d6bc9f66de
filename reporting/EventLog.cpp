#include "reporting/EventLog.h"

#include <cstdio>
#include <ctime>

#include "platform/FixedText.h"

namespace {

// The system log's insertion string is limited to this many bytes.
constexpr size_t kMaxInsertion = 255;

// False for a code outside the table.
bool BuildMessage(int driveLetter, int code, std::string* message, bool* error) {
  const char* format = nullptr;
  *error = false;
  switch (code) {
    case 0:
      *message = "** Start";
      return true;
    case 100:
      format = "%c: Connection established";
      break;
    case 101:
      format = "%c: Failover occured";
      break;
    case 102:
      format = "%c: Error detected";
      *error = true;
      break;
    case 103:
      format = "%c: Disconnected";
      break;
    case 110:
      format = "%c: Filesystemlimit reached";
      *error = true;
      break;
    default:
      return false;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, format, static_cast<char>(driveLetter));
  // A zero letter ends the text there, as it would in any C string. The letter is a byte of the
  // share file: one beyond ASCII (a file made on Windows) is read as code page 1252, so the log
  // and the journal always get UTF-8.
  *message = fixedtext::ToUtf8(buf);
  return true;
}

}  // namespace

CEventLog::CEventLog() : CEventLog(&platform::SystemLogSink()) {}

CEventLog::CEventLog(platform::ISystemLog* sink) : sink_(sink) {}

CEventLog::~CEventLog() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (open_ && mode_ == 0) CloseFile();
  open_ = 0;
  source_ = nullptr;
}

void CEventLog::Open(int logType, int logEnabled, const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (open_) {
    if (mode_ == 0)
      CloseFile();
    else
      source_ = nullptr;
  }
  open_ = 0;
  // The program's own log tells the platform's notices whether the user reads it in the journal.
  const bool programLog = sink_ == &platform::SystemLogSink();
  if (programLog) platform::SetSystemLogChosen(logEnabled != 0 && logType != 0);
  if (logEnabled == 0) return;
  fileName_ = fileName;
  if (logType != 0) {
    // Like an event source that could not be registered, a missing sink keeps the log open and
    // drops every entry.
    source_ = sink_;
    mode_ = logType;
    open_ = 1;
    return;
  }
  OpenFile();
  mode_ = 0;
}

void CEventLog::Report(int driveLetter, int code) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!open_) return;
  std::string message;
  bool error = false;
  if (!BuildMessage(driveLetter, code, &message, &error)) return;
  if (mode_ != 0)
    WriteSystemLogEntry(error, code, message);
  else
    WriteFileLine(code, message);
}

bool CEventLog::IsOpen() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return open_ != 0;
}

bool CEventLog::OpenFile() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (open_) CloseFile();
  open_ = 0;
  if (fileName_.empty()) return false;
  // Actions are started while the file is open and must not inherit it; a FIFO with no reader
  // must not hang the caller (platform::AppendFile sees to both).
  if (!file_.Open(fileName_)) return false;
  open_ = 1;
  return true;
}

void CEventLog::CloseFile() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  file_.Close();
  open_ = 0;
}

void CEventLog::WriteFileLine(int code, const std::string& message) {
  if (!file_.IsOpen()) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char line[128];
  int n = std::snprintf(line, sizeof line, "%02d.%02d.%04d %02d:%02d:%02d %04d %s\r\n",
                        local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                        local.tm_min, local.tm_sec, code, message.c_str());
  if (n <= 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  // One write per line keeps lines whole even for other writers of the file; its result is
  // ignored.
  file_.Append(line, len);
}

void CEventLog::WriteSystemLogEntry(bool error, int code, const std::string& message) {
  if (source_ == nullptr) return;
  std::string insertion = "Drive " + message;
  insertion.resize(fixedtext::CutLength(insertion, kMaxInsertion));
  source_->Send(error, code, insertion);
}
