#include "platform/Process.h"

#include <glib.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace platform {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// Waits for one child of ours and nothing else: other parts of the process (GLib among them)
// wait for their own children, so neither waitpid(-1) nor an ignored SIGCHLD would do.
void* ReapChild(void* arg) {
  auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// Children whose reaper thread could not be started; collected without waiting on later starts.
std::mutex orphansLock;
std::vector<pid_t> orphans;  // guarded by orphansLock

void CollectOrphans() {
  std::lock_guard<std::mutex> lock(orphansLock);
  std::erase_if(orphans, [](pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

bool StartReaper(pid_t pid) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The reaper's own signals stay blocked so that signal handlers run on the program's threads.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ReapChild,
                          reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attr);
  return rc == 0;
}

// The argument vector of a command line; owns the strings GLib made.
class ArgVector {
 public:
  ArgVector() = default;
  ArgVector(const ArgVector&) = delete;
  ArgVector& operator=(const ArgVector&) = delete;
  ~ArgVector() { g_strfreev(argv_); }
  bool Parse(const std::string& commandLine, std::string* error) {
    GError* gerror = nullptr;
    if (!g_shell_parse_argv(commandLine.c_str(), nullptr, &argv_, &gerror)) {
      SetError(error, gerror != nullptr ? gerror->message : "cannot split the command line");
      g_clear_error(&gerror);
      return false;
    }
    return true;
  }
  char** argv() const { return argv_; }

 private:
  char** argv_ = nullptr;
};

}  // namespace

bool StartDetached(const std::string& commandLine, std::string* error, pid_t* childPid) {
  ArgVector args;
  if (!args.Parse(commandLine, error)) return false;

  // Only the standard streams pass to the child; whatever else is open here (sockets, the log
  // file, D-Bus connections) stays ours, whether or not it was opened close-on-exec.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    SetError(error, "cannot prepare the process start");
    return false;
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The calling thread may block or ignore signals for its own reasons (a program that waits
  // for SIGTERM with sigwait blocks it everywhere); the child starts as a fresh process would.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    SetError(error, "cannot prepare the process start");
    return false;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args.argv()[0], &actions, &attr, args.argv(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetError(error, std::string(args.argv()[0]) + ": " + std::strerror(rc));
    return false;
  }
  if (childPid != nullptr) *childPid = pid;
  CollectOrphans();
  if (!StartReaper(pid)) {
    // Waiting here could hold a monitor up for as long as the action runs.
    std::lock_guard<std::mutex> lock(orphansLock);
    orphans.push_back(pid);
  }
  return true;
}

pid_t CurrentThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

void LowerThreadPriority(int steps) {
  const auto tid = static_cast<id_t>(CurrentThreadId());
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, tid, std::min(nice + steps, 19));
}

}  // namespace platform
