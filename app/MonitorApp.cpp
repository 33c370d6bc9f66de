#include "app/MonitorApp.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QSocketNotifier>
#include <QThread>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "shell/StartUp.h"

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
  return "orbelin: this desktop has no notification area for the icon; start \"orbelin "
         "--headless\" to watch the drives without one\n";
}

bool CMonitorApp::InitInstance(ProgramObjects& program, const QStringList& arguments,
                               int trayWaitMs) {
  if (!WaitForTray(trayWaitMs)) {
    std::fputs(NoTrayMessage(), stderr);
    return false;
  }
  frame_ = std::make_unique<CMainFrame>(program);
  if (!frame_->Create()) {
    frame_.reset();
    std::fputs(NoTrayMessage(), stderr);
    return false;
  }
  StartMonitoring(program);
  if (IsStatusSwitch(arguments)) {
    // Runs once the event loop does, through the command's enabling rule like a double click.
    CMainFrame* frame = frame_.get();
    QMetaObject::invokeMethod(
        frame, [frame] { frame->OnCommand(CMainFrame::kIdStatus); }, Qt::QueuedConnection);
  }
  return true;
}

int CMonitorApp::Run(int argc, char** argv, int signalFd) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ORBELIN"));
  // The program lives in the notification area: closing its last dialog does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QTranslator translator;
  if (translator.load(QLocale(), QStringLiteral("orbelin"), QStringLiteral("_"),
                      QStringLiteral(":/i18n"))) {
    QApplication::installTranslator(&translator);
  }

  QStringList arguments = QApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();

  auto program = std::make_unique<ProgramObjects>();
  CMonitorApp monitorApp;
  if (!monitorApp.InitInstance(*program, arguments)) return 1;
  QObject::connect(monitorApp.Frame(), &CMainFrame::ExitRequested, &app, &QApplication::quit);

  std::unique_ptr<QSocketNotifier> endSignals;
  if (signalFd >= 0) {
    endSignals = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(endSignals.get(), &QSocketNotifier::activated, &app, [signalFd] {
      signalfd_siginfo info{};
      if (read(signalFd, &info, sizeof info) > 0) QApplication::quit();
    });
  }

  const int status = QApplication::exec();
  endSignals.reset();
  EndMonitoring(*program);
  monitorApp.CloseFrame();
  // The share list goes after the settings, its event log last of all.
  program.reset();
  return status;
}
