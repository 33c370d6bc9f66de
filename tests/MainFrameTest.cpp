// The hidden main frame and the tray program's entry: the icon's menu, its enabling rules with
// the ready flag (Status bringing an open dialog to the front), the clicks, the NAS question,
// "/STATUS" and a desktop without a tray.

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <thread>

#include "app/MainFrame.h"
#include "app/MonitorApp.h"
#include "platform/Notice.h"
#include "platform/SystemLog.h"
#include "platform/UnreadableText.h"
#include "shell/StartUp.h"
#include "ui/StatusDlg.h"
#include "ui/UiKit.h"

namespace {

// The entries as "text:command:enabled", separators as "-".
QStringList Entries(QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      out << QStringLiteral("-");
    } else {
      out << QStringLiteral("%1:%2:%3")
                 .arg(a->text())
                 .arg(a->property(CMainFrame::kCommandProperty).toInt())
                 .arg(a->isEnabled() ? 1 : 0);
    }
  }
  return out;
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir home_;
  std::unique_ptr<ProgramObjects> program_;
  std::unique_ptr<CMainFrame> frame_;

  void Use(const char* name, const QString& sub) {
    const QString path = home_.path() + sub;
    QDir().mkpath(path);
    qputenv(name, path.toUtf8());
  }
  // What a test saw of the status dialog while it ran.
  QStringList EntriesWhileStatusRuns() {
    QStringList seen;
    QTimer::singleShot(0, [&] {
      seen = Entries(*frame_->LoadMenu());
      QWidget* modal = QApplication::activeModalWidget();
      if (qobject_cast<CStatusDlg*>(modal) == nullptr) seen << QStringLiteral("no dialog");
      // A double click now brings the open dialog to the front and opens no second one.
      const int raises = frame_->RaiseCount();
      frame_->OnTrayNotification(CMainFrame::kTrayIconId, TrayMouse::kLeftDoubleClick);
      if (QApplication::activeModalWidget() != modal) seen << QStringLiteral("second dialog");
      if (frame_->RaiseCount() != raises + 1) seen << QStringLiteral("not raised");
      // The command itself does the same, and shows a minimised dialog again.
      if (modal != nullptr) modal->showMinimized();
      frame_->OnCommand(CMainFrame::kIdStatus);
      if (QApplication::activeModalWidget() != modal) seen << QStringLiteral("second dialog");
      if (frame_->RaiseCount() != raises + 2) seen << QStringLiteral("not raised");
      if (modal != nullptr && (modal->isMinimized() || !modal->isVisible())) {
        seen << QStringLiteral("still minimised");
      }
      if (modal != nullptr) QTest::keyClick(modal, Qt::Key_Escape);
    });
    frame_->OnCommand(CMainFrame::kIdStatus);
    return seen;
  }

 private slots:
  void initTestCase() {
    Use("HOME", "/home");
    Use("XDG_CONFIG_HOME", "/config");
    Use("XDG_CONFIG_DIRS", "/etc-xdg");
    Use("XDG_DATA_HOME", "/data");
    Use("XDG_RUNTIME_DIR", "/run");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    CTrayIcon::SetAvailableForTests(true);
    // The notices said here reach no system log of the machine.
    platform::SetSystemLogSockets(
        {home_.path().toStdString() + "/no-journal", home_.path().toStdString() + "/no-devlog"});
  }
  void init() {
    program_ = std::make_unique<ProgramObjects>();
    frame_ = std::make_unique<CMainFrame>(*program_);
    QVERIFY(frame_->Create());
  }
  void cleanup() {
    frame_.reset();
    program_.reset();
    CTrayIcon::SetAvailableForTests(true);
  }

  void menuEntries() {
    program_->settings.NASShutdown = "true";
    auto menu = frame_->LoadMenu();
    QCOMPARE(Entries(*menu),
             QStringList({"About...:57664:1", "-", "Status:32771:1", "Preferences:32772:1", "-",
                          "NAS Shutdown:32775:1", "-", "Exit:57665:1"}));
    QCOMPARE(menu->defaultAction(), menu->actions().at(2));
    QVERIFY(menu->actions().at(2)->font().bold());
    QCOMPARE(frame_->Tray().Tip(), QStringLiteral("Orbelin"));
    QCOMPARE(frame_->Tray().IconId(), 130);
  }

  void enablingRules_data() {
    QTest::addColumn<int>("allowSave");
    QTest::addColumn<QString>("nas");
    QTest::addColumn<QString>("enabled");  // About, Status, Preferences, NAS, Exit
    QTest::newRow("everything allowed") << 1 << "halt-nas"
                                        << "11111";
    QTest::newRow("AllowSave 0") << 0 << "halt-nas"
                                 << "11011";
    QTest::newRow("no NAS command") << 1 << ""
                                    << "11101";
  }
  void enablingRules() {
    QFETCH(int, allowSave);
    QFETCH(QString, nas);
    QFETCH(QString, enabled);
    program_->settings.AllowSave = allowSave;
    program_->settings.NASShutdown = nas.toStdString();
    QString seen;
    for (int c : {CMainFrame::kIdAbout, CMainFrame::kIdStatus, CMainFrame::kIdPreferences,
                  CMainFrame::kIdNasShutdown, CMainFrame::kIdExit}) {
      seen += frame_->IsCommandEnabled(c) ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(seen, enabled);
  }

  // While a dialog runs, every entry is greyed but Status, which brings it to the front.
  void onlyStatusWhileStatusRuns() {
    program_->settings.NASShutdown = "halt-nas";
    const QStringList seen = EntriesWhileStatusRuns();
    QCOMPARE(seen, QStringList({"About...:57664:0", "-", "Status:32771:1", "Preferences:32772:0",
                                "-", "NAS Shutdown:32775:0", "-", "Exit:57665:0"}));
    QVERIFY(frame_->Ready());
    QVERIFY(frame_->IsCommandEnabled(CMainFrame::kIdExit));
  }

  void clicks_data() {
    QTest::addColumn<int>("iconId");
    QTest::addColumn<int>("mouse");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("menuShown");
    QTest::addColumn<bool>("statusRan");
    QTest::newRow("right click shows the menu")
        << 130 << int(TrayMouse::kRightButtonUp) << 1 << true << false;
    QTest::newRow("double click runs Status")
        << 130 << int(TrayMouse::kLeftDoubleClick) << 1 << false << true;
    QTest::newRow("single left click does nothing")
        << 130 << int(TrayMouse::kLeftClick) << 1 << false << false;
    QTest::newRow("another icon is ignored")
        << 131 << int(TrayMouse::kRightButtonUp) << 0 << false << false;
  }
  void clicks() {
    QFETCH(int, iconId);
    QFETCH(int, mouse);
    QFETCH(int, result);
    QFETCH(bool, menuShown);
    QFETCH(bool, statusRan);
    bool shown = false;
    frame_->SetMenuRunner([&](QMenu&) {
      shown = true;
      return nullptr;
    });
    bool ran = false;
    QTimer::singleShot(0, [&] {
      if (auto* modal = qobject_cast<CStatusDlg*>(QApplication::activeModalWidget())) {
        ran = true;
        QTest::keyClick(modal, Qt::Key_Escape);
      }
    });
    QCOMPARE(frame_->OnTrayNotification(iconId, TrayMouse(mouse)), result);
    QCOMPARE(shown, menuShown);
    QCOMPARE(ran, statusRan);
    QTest::qWait(10);
  }

  void menuChoiceRunsCommand() {
    bool exited = false;
    connect(frame_.get(), &CMainFrame::ExitRequested, this, [&] { exited = true; });
    frame_->SetMenuRunner([](QMenu& menu) { return menu.actions().at(7); });
    frame_->OnTrayNotification(CMainFrame::kTrayIconId, TrayMouse::kRightButtonUp);
    QVERIFY(exited);
  }

  void nasQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("started");
    QTest::newRow("No starts nothing") << int(uikit::kAnswerNo) << "";
    QTest::newRow("Yes starts the line as it stands")
        << int(uikit::kAnswerYes) << "ssh nas 'sudo poweroff' %DRIVE%";
  }
  void nasQuestion() {
    QFETCH(int, answer);
    QFETCH(QString, started);
    program_->settings.NASShutdown = "ssh nas 'sudo poweroff' %DRIVE%";
    QString line;
    frame_->SetStarter([&](const std::string& commandLine) {
      line = QString::fromStdString(commandLine);
      return true;
    });
    uikit::SetNextAnswer(answer);
    frame_->OnCommand(CMainFrame::kIdNasShutdown);
    QCOMPARE(uikit::LastQuestion().text,
             QStringLiteral("Do you really want to\t\nshutdown the NAS?\n\n"));
    QCOMPARE(uikit::LastQuestion().caption, QStringLiteral("NAS"));
    QVERIFY(uikit::LastQuestion().buttons == uikit::Buttons::kYesNo);
    QCOMPARE(line, started);
    QVERIFY(frame_->Ready());
  }

  void statusSwitch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("opens");
    QTest::newRow("upper case") << QStringList{"/STATUS"} << true;
    QTest::newRow("lower case") << QStringList{"/status"} << true;
    QTest::newRow("mixed case") << QStringList{"/StAtUs"} << true;
    QTest::newRow("with more text") << QStringList{"/STATUS", "now"} << false;
    QTest::newRow("glued text") << QStringList{"/STATUSX"} << false;
    QTest::newRow("nothing") << QStringList{} << false;
  }
  void statusSwitch() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, opens);
    QCOMPARE(CMonitorApp::IsStatusSwitch(arguments), opens);
    frame_.reset();
    CMonitorApp app;
    QVERIFY(app.InitInstance(*program_, arguments, 0));
    bool opened = false;
    QTimer::singleShot(0, [&] {
      if (auto* modal = qobject_cast<CStatusDlg*>(QApplication::activeModalWidget())) {
        opened = true;
        QTest::keyClick(modal, Qt::Key_Escape);
      }
    });
    // The dialog opens only once the event loop runs.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QTest::qWait(50);
    QCOMPARE(opened, opens);
    EndMonitoring(*program_);
  }

  // What the program refuses reaches the tray: notices said before the icon existed and those
  // said after, from any thread, coming together, make one message; each is said once.
  void noticesBecomeOneTrayMessage() {
    frame_.reset();
    platform::ForgetNoticesForTests();
    platform::SayOnce(platform::Notice::kShareFileRefused, "share.dat is damaged",
                      "/data/orbelin/share.dat");
    frame_ = std::make_unique<CMainFrame>(*program_);
    QVERIFY(frame_->Create());
    std::thread other([] {
      platform::SayOnce(platform::Notice::kKeyringLocked, "the keyring is locked");
      platform::SayOnce(platform::Notice::kShareFileRefused, "said again", "elsewhere");
    });
    other.join();
    QTRY_COMPARE(frame_->Tray().Messages().size(), 1);
    const QString message = frame_->Tray().Messages().at(0);
    QVERIFY2(message.contains(QStringLiteral("/data/orbelin/share.dat")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("keyring is locked")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("elsewhere")), qPrintable(message));
    QCOMPARE(message.count(QLatin1Char('\n')), 1);
    // A later notice is a message of its own; an unreadable text beside it is no refusal and
    // stays out of the tray.
    platform::SayUnreadableText("/data/orbelin/action.dat, record 1 (action 1), description");
    platform::SayOnce(platform::Notice::kNoKeyring, "no keyring");
    QTRY_COMPARE(frame_->Tray().Messages().size(), 2);
    QVERIFY2(!frame_->Tray().Messages().at(1).contains(QLatin1Char('\n')),
             qPrintable(frame_->Tray().Messages().at(1)));
    QVERIFY2(!frame_->Tray().Messages().at(1).contains(QStringLiteral("record 1")),
             qPrintable(frame_->Tray().Messages().at(1)));
    // Without an icon they go out as desktop notifications.
    QStringList notified;
    frame_->SetNotifier([&](const QString&, const QString& text) { notified << text; });
    CTrayIcon::SetAvailableForTests(false);
    frame_->UpdateIcon();
    platform::SayOnce(platform::Notice::kActionFileRefused, "action.dat is damaged",
                      "/data/orbelin/action.dat");
    QTRY_COMPARE(notified.size(), 2);  // the run without an icon, then the notice
    QVERIFY2(notified.at(1).contains(QStringLiteral("/data/orbelin/action.dat")),
             qPrintable(notified.at(1)));
    CTrayIcon::SetAvailableForTests(true);
    // Once the frame is gone, notices reach nothing of it.
    frame_.reset();
    platform::SayOnce(platform::Notice::kProbeFallback, "tcp probe");
    QTest::qWait(400);
    platform::ForgetNoticesForTests();
  }

  // Without a notification area the program runs on without its icon: the frame exists, the
  // start-up runs, and one line on standard error and one desktop notification say so.
  void noTrayRunsWithoutTheIcon() {
    frame_.reset();
    CTrayIcon::SetAvailableForTests(false);
    const QString errPath = home_.path() + "/stderr.txt";
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(errPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    CMonitorApp app;
    const bool started = app.InitInstance(*program_, {}, 200);
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    QVERIFY(started);
    QVERIFY(app.Frame() != nullptr);
    QVERIFY(!app.Frame()->Tray().Enabled());
    QVERIFY(program_->shares.IsLoaded());
    QFile err(errPath);
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QByteArray text = err.readAll();
    QVERIFY2(text.contains("runs without its icon"), text.constData());
    // The desktop notification (no service on this test's bus: it went to standard error too).
    QVERIFY2(text.contains(CMainFrame::NoIconText().toLocal8Bit()), text.constData());
    EndMonitoring(*program_);
  }

  // The status window's own menu while there is no icon: the icon's entries but Status, by the
  // icon's rules, running on top of the window; it goes when an icon comes and comes back with
  // the icon's going. The missing icon is said once.
  void statusWindowHoldsTheMenuWhileThereIsNoIcon_data() {
    QTest::addColumn<int>("allowSave");
    QTest::addColumn<QString>("nas");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("everything allowed")
        << 1 << "halt-nas"
        << QStringList{"About...:57664:1", "Preferences:32772:1", "-", "NAS Shutdown:32775:1", "-",
                       "Exit:57665:1"};
    QTest::newRow("AllowSave 0, no NAS command")
        << 0 << ""
        << QStringList{"About...:57664:1", "Preferences:32772:0", "-", "NAS Shutdown:32775:0", "-",
                       "Exit:57665:1"};
  }
  void statusWindowHoldsTheMenuWhileThereIsNoIcon() {
    QFETCH(int, allowSave);
    QFETCH(QString, nas);
    QFETCH(QStringList, entries);
    frame_.reset();
    program_->settings.AllowSave = allowSave;
    program_->settings.NASShutdown = nas.toStdString();
    CTrayIcon::SetAvailableForTests(false);
    frame_ = std::make_unique<CMainFrame>(*program_);
    QStringList said;
    frame_->SetNotifier(
        [&](const QString& summary, const QString& text) { said << summary + ": " + text; });
    QVERIFY(!frame_->Create());
    QCOMPARE(said, QStringList{"ORBELIN: " + CMainFrame::NoIconText()});

    QStringList seen;
    QTimer::singleShot(0, [&] {
      CStatusDlg* status = frame_->StatusWindow();
      if (status == nullptr) return;
      auto* bar = status->findChild<QMenuBar*>(QStringLiteral("frameMenu"));
      const int withMenu = status->height();
      seen << QStringLiteral("shown %1").arg(status->FrameMenuShown() && bar && bar->isVisible());
      if (bar != nullptr && !bar->actions().isEmpty()) {
        QMenu* menu = bar->actions().first()->menu();
        seen << menu->title();
        emit menu->aboutToShow();
        seen << Entries(*menu);
      }
      // An icon comes: the menu goes and the window shrinks by it; the icon goes again.
      CTrayIcon::SetAvailableForTests(true);
      frame_->UpdateIcon();
      seen << QStringLiteral("icon %1 menu %2 shrunk %3")
                  .arg(frame_->Tray().Enabled())
                  .arg(status->FrameMenuShown())
                  .arg(status->height() < withMenu);
      CTrayIcon::SetAvailableForTests(false);
      frame_->UpdateIcon();
      seen << QStringLiteral("icon %1 menu %2 height back %3")
                  .arg(frame_->Tray().Enabled())
                  .arg(status->FrameMenuShown())
                  .arg(status->height() == withMenu);
      QTest::keyClick(status, Qt::Key_Escape);
    });
    frame_->OnCommand(CMainFrame::kIdStatus);
    QStringList expected{"shown 1", "ORBELIN"};
    expected << entries << "icon 1 menu 0 shrunk 1"
             << "icon 0 menu 1 height back 1";
    QCOMPARE(seen, expected);
    QCOMPARE(said.size(), 1);
    QVERIFY(frame_->StatusWindow() == nullptr);
  }

  void exitInTheStatusWindowsMenuEndsTheProgram() {
    frame_.reset();
    CTrayIcon::SetAvailableForTests(false);
    frame_ = std::make_unique<CMainFrame>(*program_);
    frame_->SetNotifier([](const QString&, const QString&) {});
    frame_->Create();
    int exits = 0;
    bool openWhenAsked = false;
    connect(frame_.get(), &CMainFrame::ExitRequested, this, [&] {
      ++exits;
      openWhenAsked = frame_->StatusWindow() != nullptr;
    });
    QTimer::singleShot(0, [&] {
      CStatusDlg* status = frame_->StatusWindow();
      QVERIFY(status != nullptr);
      auto* exit = status->findChild<QAction*>(uikit::ControlName(CMainFrame::kIdExit));
      QVERIFY(exit != nullptr);
      exit->trigger();
    });
    frame_->OnCommand(CMainFrame::kIdStatus);
    QCOMPARE(exits, 1);
    QVERIFY2(!openWhenAsked, "the program ends after the window has closed");
    QVERIFY(frame_->Ready());
  }

  void messagesGoWhereTheUserSeesThem() {
    QStringList said;
    frame_->SetNotifier(
        [&](const QString& summary, const QString& text) { said << summary + ": " + text; });
    // With an icon (here one that shows nothing) a message goes beside it.
    frame_->ShowMessage(QStringLiteral("ORBELIN"), QStringLiteral("beside the icon"));
    QVERIFY(said.isEmpty());
    CTrayIcon::SetAvailableForTests(false);
    frame_->UpdateIcon();
    QVERIFY(!frame_->Tray().Enabled());
    frame_->ShowMessage(QStringLiteral("ORBELIN"), QStringLiteral("as a notification"));
    QCOMPARE(said, QStringList({"ORBELIN: " + CMainFrame::NoIconText(),
                                QStringLiteral("ORBELIN: as a notification")}));
  }
};

QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
