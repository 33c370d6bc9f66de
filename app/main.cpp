// orbelin: keeps the watched network drives available. With a display it is the tray program;
// `--headless` (or no display) runs the monitors without any window until SIGTERM, SIGINT or
// SIGHUP, then ends exactly as the tray's Exit command does.

#include <QDir>
#include <QLockFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/MonitorApp.h"
#include "platform/EndSignals.h"
#include "platform/Paths.h"
#include "shell/StartUp.h"

int main(int argc, char** argv) {
  // Before any thread exists, so every thread inherits the blocked end signals.
  platform::EndSignals endSignals;
  if (!endSignals.Valid()) {
    std::fprintf(stderr, "orbelin: cannot wait for signals: %s\n", std::strerror(errno));
    return 1;
  }

  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
  }

  const std::string folder = platform::RuntimeFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "orbelin: no safe folder for the single-instance lock\n");
    return 1;
  }
  QLockFile instance(QDir(QString::fromStdString(folder)).filePath("ORBELIN.lock"));
  // Never stale by age: only a lock whose owner has died is taken over.
  instance.setStaleLockTime(0);
  if (!instance.tryLock(0)) {
    if (instance.error() == QLockFile::LockFailedError) {
      if (platform::HasTerminal()) std::fprintf(stderr, "ORBELIN already runs.\n");
      return 0;
    }
    std::fprintf(stderr, "orbelin: cannot create the single-instance lock in %s\n", folder.c_str());
    return 1;
  }

  // With a display the tray program runs; without one the monitors run headless.
  if (!headless && CMonitorApp::DisplayPresent()) return CMonitorApp::Run(argc, argv, &endSignals);
  if (!headless) std::fprintf(stderr, "orbelin: no display; running headless\n");
  return RunProgram({}, [&](ProgramObjects&) {
    endSignals.Wait();
    return 0;
  });
}
