#include "platform/SystemLog.h"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Function-local, so static objects of other files may ask before this file's statics exist.
struct SocketsState {
  std::mutex lock;
  SystemLogSockets sockets;  // guarded by lock
};

SocketsState& State() {
  static SocketsState state;
  return state;
}

SystemLogSockets CurrentSockets() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().sockets;
}

// stat follows links: /dev/log is often a link to the real socket.
bool IsSocket(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// openlog's ident stays in use for the whole run: it is a literal.
void OpenSyslogOnce() {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog("ORBELIN", LOG_PID, LOG_USER); });
}

class SystemLogSinkImpl final : public ISystemLog {
 public:
  void Send(bool error, int eventCode, const std::string& message) override {
    SystemLogSockets sockets = CurrentSockets();
    if (IsSocket(sockets.journal)) {
      sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", error ? LOG_ERR : LOG_INFO,
                      "SYSLOG_IDENTIFIER=ORBELIN", "ORBELIN_EVENT=%d", eventCode, nullptr);
      return;
    }
    if (!IsSocket(sockets.devLog)) return;
    OpenSyslogOnce();
    // The message is data, never a format.
    syslog(LOG_USER | (error ? LOG_ERR : LOG_INFO), "%s", message.c_str());
  }
};

}  // namespace

SystemLogSockets SetSystemLogSockets(SystemLogSockets sockets) {
  std::lock_guard<std::mutex> hold(State().lock);
  return std::exchange(State().sockets, std::move(sockets));
}

bool SystemLogReachable() {
  SystemLogSockets sockets = CurrentSockets();
  return IsSocket(sockets.journal) || IsSocket(sockets.devLog);
}

namespace {
std::atomic<bool> systemLogChosen{false};
}  // namespace

void SetSystemLogChosen(bool chosen) {
  systemLogChosen = chosen;
}

bool SystemLogChosen() {
  return systemLogChosen;
}

ISystemLog& SystemLogSink() {
  static SystemLogSinkImpl sink;
  return sink;
}

void SendNoticeEntry(const char* messageId, const char* name, const std::string& message) {
  SystemLogSockets sockets = CurrentSockets();
  if (IsSocket(sockets.journal)) {
    sd_journal_send("MESSAGE=%s", message.c_str(), "MESSAGE_ID=%s", messageId, "PRIORITY=%i",
                    LOG_WARNING, "SYSLOG_IDENTIFIER=ORBELIN", "ORBELIN_NOTICE=%s", name, nullptr);
    return;
  }
  if (!IsSocket(sockets.devLog)) return;
  OpenSyslogOnce();
  syslog(LOG_USER | LOG_WARNING, "%s", message.c_str());
}

}  // namespace platform
