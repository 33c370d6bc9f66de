// orbelin: keeps the watched network drives available. With a display it is the tray program;
// `--headless` (or no display) runs the monitors without any window until SIGTERM, SIGINT or
// SIGHUP, then ends exactly as the tray's Exit command does.

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLockFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/MonitorApp.h"
#include "shell/StartUp.h"

namespace {

// Where the single-instance lock lives: the user's runtime folder, else a folder of our own in
// /tmp that only this user may use.
std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return runtime;
  const std::string folder = "/tmp/orbelin-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st {};
  // Someone else's folder (made before us to catch our lock) is not used.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    return std::string();
  }
  return folder;
}

bool Interactive() {
  return isatty(STDERR_FILENO) || isatty(STDIN_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread exists, so every thread inherits the mask and the signals arrive
  // only through the signalfd below; nothing runs in a signal handler.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  const int signalFd = signalfd(-1, &endSignals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::fprintf(stderr, "orbelin: cannot wait for signals: %s\n", std::strerror(errno));
    return 1;
  }

  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
  }

  const std::string folder = LockFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "orbelin: no safe folder for the single-instance lock\n");
    return 1;
  }
  QLockFile instance(QDir(QString::fromStdString(folder)).filePath("ORBELIN.lock"));
  // Never stale by age: only a lock whose owner has died is taken over.
  instance.setStaleLockTime(0);
  if (!instance.tryLock(0)) {
    if (instance.error() == QLockFile::LockFailedError) {
      if (Interactive()) std::fprintf(stderr, "ORBELIN already runs.\n");
      return 0;
    }
    std::fprintf(stderr, "orbelin: cannot create the single-instance lock in %s\n", folder.c_str());
    return 1;
  }

  // With a display the tray program runs; without one the monitors run headless.
  if (!headless && CMonitorApp::DisplayPresent()) {
    const int status = CMonitorApp::Run(argc, argv, signalFd);
    close(signalFd);
    return status;
  }
  if (!headless) std::fprintf(stderr, "orbelin: no display; running headless\n");

  {
    auto program = std::make_unique<ProgramObjects>();
    StartMonitoring(*program);

    for (;;) {
      signalfd_siginfo info{};
      const ssize_t n = read(signalFd, &info, sizeof info);
      if (n == static_cast<ssize_t>(sizeof info)) break;
      if (n < 0 && errno != EINTR) break;
    }

    EndMonitoring(*program);
    // The share list goes after the settings, its event log last of all.
    program.reset();
  }
  close(signalFd);
  return 0;
}
