#include "app/MonitorApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/BusService.h"
#include "app/StallTrace.h"
#include "platform/EndSignals.h"
#include "shell/StartUp.h"
#include "ui/Translations.h"

bool CMonitorApp::IsStatusSwitch(const QStringList& arguments) {
  return arguments.join(QLatin1Char(' ')).compare(QStringLiteral("/STATUS"), Qt::CaseInsensitive) ==
         0;
}

bool CMonitorApp::DisplayPresent() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

bool CMonitorApp::WaitForTray(int waitMs) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (CTrayIcon::Available()) return true;
    if (waited.elapsed() >= waitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(100);
  }
}

const char* CMonitorApp::NoTrayMessage() {
  return "orbelin: this desktop has no notification area; ORBELIN runs without its icon (the "
         "application menu's entry opens its status window)\n";
}

bool CMonitorApp::InitInstance(ProgramObjects& program, const QStringList& arguments,
                               int trayWaitMs) {
  if (!OpenFrame(program, trayWaitMs)) return false;
  StartMonitoring(program);
  OpenStatusWhenAsked(arguments);
  return true;
}

bool CMonitorApp::OpenFrame(ProgramObjects& program, int trayWaitMs) {
  WaitForTray(trayWaitMs);
  frame_ = std::make_unique<CMainFrame>(program);
  // Without a notification area the program runs without its icon until one comes.
  if (!frame_->Create()) std::fputs(NoTrayMessage(), stderr);
  // A desktop can answer the keyring's own unlock prompt; a headless run never asks for it.
  program.shares.SetMayAskToUnlock(true);
  return true;
}

void CMonitorApp::OpenStatusWhenAsked(const QStringList& arguments) {
  if (!IsStatusSwitch(arguments)) return;
  // Runs once the event loop does, through the command's enabling rule like a double click.
  CMainFrame* frame = frame_.get();
  QMetaObject::invokeMethod(
      frame, [frame] { frame->OnCommand(CMainFrame::kIdStatus); }, Qt::QueuedConnection);
}

int CMonitorApp::Run(int argc, char** argv, platform::EndSignals* endSignals) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ORBELIN"));
  // The program lives in the notification area: closing its last dialog does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  // Ours and Qt's own (its buttons, file dialogs and context menus), by the user's locale.
  uikit::InstallTranslations();

  // Anyone can check a build for stalls of the desktop: ORBELIN_TRACE_UI=1.
  std::unique_ptr<CStallTrace> stallTrace;
  if (CStallTrace::Enabled()) {
    stallTrace = std::make_unique<CStallTrace>();
    // From the event loop's first turn on: the start-up before it is no stall of a window.
    CStallTrace* trace = stallTrace.get();
    QTimer::singleShot(0, trace, [trace] { trace->Start(); });
  }

  QStringList arguments = QApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();

  CMonitorApp monitorApp;
  std::unique_ptr<QSocketNotifier> endNotifier;
  std::unique_ptr<CBusService> service;
  return RunProgram(
      [&](ProgramObjects& program) {
        if (!monitorApp.OpenFrame(program)) return false;
        // Before the start-up sequence, so that the drives' first changes are told too.
        CMainFrame* frame = monitorApp.Frame();
        service = std::make_unique<CBusService>(
            program, [frame] { return frame->ShowStatusWindow(); },
            [frame] { frame->OnSharesChanged(); });
        return true;
      },
      [&](ProgramObjects&) {
        service->Start();
        monitorApp.OpenStatusWhenAsked(arguments);
        QObject::connect(monitorApp.Frame(), &CMainFrame::ExitRequested, &app, &QApplication::quit);
        if (endSignals != nullptr && endSignals->Valid()) {
          endNotifier = std::make_unique<QSocketNotifier>(endSignals->Fd(), QSocketNotifier::Read);
          QObject::connect(endNotifier.get(), &QSocketNotifier::activated, &app, [endSignals] {
            if (endSignals->Take()) QApplication::quit();
          });
        }
        const int status = QApplication::exec();
        endNotifier.reset();
        // The end waits for the monitors on purpose: no stall of a desktop that is going.
        stallTrace.reset();
        return status;
      },
      [&] {
        service->Stop();
        monitorApp.CloseFrame();
      });
}
