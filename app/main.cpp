// orbelin: keeps the watched network drives available. With a display it is the tray program;
// `--headless` (or no display) runs the monitors without any window until SIGTERM, SIGINT or
// SIGHUP, then ends exactly as the tray's Exit command does. A first argument that is a word is
// one of the program's commands (`orbelin status`, `orbelin share add ...`), which talk to the
// running program or work on the files, and end.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/BusService.h"
#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/MonitorApp.h"
#include "platform/EndSignals.h"
#include "platform/Paths.h"
#include "shell/StartUp.h"

namespace {

// How long a program waits for a command that holds the lock while it writes the data files.
constexpr int kCommandWaitMs = 20000;

// The monitors without any window, and the session-bus interface, until an end signal.
int RunHeadless(int argc, char** argv, platform::EndSignals& endSignals) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ORBELIN"));
  std::unique_ptr<CBusService> service;
  return RunProgram(
      [&](ProgramObjects& program) {
        service = std::make_unique<CBusService>(program, CBusService::ShowStatus());
        return true;
      },
      [&](ProgramObjects&) {
        service->Start();
        QSocketNotifier notifier(endSignals.Fd(), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&endSignals] {
          if (endSignals.Take()) QCoreApplication::quit();
        });
        return QCoreApplication::exec();
      },
      [&] { service->Stop(); });
}

}  // namespace

int main(int argc, char** argv) {
  if (CCommandLine::IsCommand(argc, argv)) return CCommandLine::Run(argc, argv);

  QStringList arguments;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    arguments << QString::fromLocal8Bit(argv[i]);
  }

  CInstanceLock instance;
  // A command writing the data files holds the lock for a moment; it is waited for.
  const CInstanceLock::Result locked = instance.LockForProgram(kCommandWaitMs);
  if (locked == CInstanceLock::Result::kFailed) {
    std::fprintf(stderr, "orbelin: %s\n", instance.Error().c_str());
    return 1;
  }
  if (locked == CInstanceLock::Result::kHeld) {
    // The application menu's entry: the running program opens its status window.
    if (CMonitorApp::IsStatusSwitch(arguments)) return CCommandLine::ForwardStatus(argc, argv);
    if (platform::HasTerminal()) std::fprintf(stderr, "ORBELIN already runs.\n");
    return 0;
  }

  // Before any thread exists, so every thread inherits the blocked end signals.
  platform::EndSignals endSignals;
  if (!endSignals.Valid()) {
    std::fprintf(stderr, "orbelin: cannot wait for signals: %s\n", std::strerror(errno));
    return 1;
  }
  // With a display the tray program runs; without one the monitors run headless.
  if (!headless && CMonitorApp::DisplayPresent()) return CMonitorApp::Run(argc, argv, &endSignals);
  if (!headless) std::fprintf(stderr, "orbelin: no display; running headless\n");
  return RunHeadless(argc, argv, endSignals);
}
