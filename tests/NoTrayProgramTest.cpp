// The real program on a desktop without a notification area (Xvfb with no tray, a private
// session bus): it stays up without its icon and says so once as a desktop notification (a
// notification service of the test's own records it); the application menu's entry opens the
// status window with a menu of its own; a tray that comes later gets the icon and the menu goes,
// and comes back when the tray goes; closing the window leaves the program running, Exit from
// the window's menu releases the drives and ends the program. Then a StatusNotifierItem host (a
// watcher of the test's own), at the start and coming later: the icon registers there with its
// tooltip, picture and menu, and the window's menu goes while it is there. Last, the menu's entry
// beside the service, which has no window: it says where the drives are. Screenshots land in the
// build folder.
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "core/ShareFile.h"
#include "core/ShareRecord.h"
#include "platform/FixedText.h"

namespace {

bool Run(const QString& program, const QStringList& arguments) {
  return QProcess::execute(program, arguments) == 0;
}

QString Output(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, arguments);
  p.waitForFinished(10000);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QImage Shot(const QString& name) {
  const QString path = QStringLiteral(ORBELIN_SHOT_DIR) + "/" + name;
  if (!Run(QStringLiteral("import"), {"-window", "root", path})) return QImage();
  return QImage(path);
}

// The status window on the screen: id and geometry; empty id when none is shown.
struct Window {
  QString id;
  int x = 0, y = 0, width = 0, height = 0;
};
Window StatusWindow() {
  const QRegularExpression row(
      QStringLiteral("^\\s+(0x[0-9a-f]+) \"ORBELIN\": \\(\"orbelin\" "
                     "\"ORBELIN\"\\)\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
  for (const QString& line :
       Output(QStringLiteral("xwininfo"), {"-root", "-children"}).split('\n')) {
    const QRegularExpressionMatch m = row.match(line);
    if (m.hasMatch() && m.captured(2).toInt() > 100) {
      return {m.captured(1), m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
              m.captured(3).toInt()};
    }
  }
  return {};
}

// The program's icon docked in an X tray: a window of the program's inside the tray's panel.
bool IconInTray() {
  const QString tree = Output(QStringLiteral("xwininfo"), {"-root", "-tree"});
  const int panel = tree.indexOf(QStringLiteral("\"panel\""));
  return panel >= 0 && tree.indexOf(QStringLiteral("(\"orbelin\" \"ORBELIN\")  22x"), panel) > 0;
}

// Pixels of the tray's panel (trayer's 200 x 32 at the top right) that are not its flat tint:
// the icon drawn there.
int IconPixelsInTray(const QImage& shot) {
  const int left = shot.width() - 200;
  const QRgb tint = shot.pixel(left + 1, 1);
  int drawn = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = left; x < shot.width(); ++x) drawn += shot.pixel(x, y) != tint ? 1 : 0;
  }
  return drawn;
}

int MenuEntry() {
  QProcess entry;
  entry.setProgram(QStringLiteral(ORBELIN_BINARY));
  entry.setArguments({"/STATUS"});
  entry.setProcessChannelMode(QProcess::ForwardedChannels);
  entry.start();
  if (!entry.waitForFinished(20000)) return -1;
  return entry.exitStatus() == QProcess::NormalExit ? entry.exitCode() : -1;
}

// The desktop's notification service, as far as the program uses it: Notify is recorded.
class NotificationService : public QDBusVirtualObject {
 public:
  QStringList notes;  // "summary|body"
  // The notes that say the program runs without its icon (the others tell what it refused).
  int AboutNoIcon() const {
    return static_cast<int>(notes.filter(QStringLiteral("application menu")).size());
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("Notify") &&
        message.signature() == QLatin1String("susssasa{sv}i")) {
      const QList<QVariant> a = message.arguments();
      notes << a.at(3).toString() + "|" + a.at(4).toString();
      connection.send(message.createReply(QVariant::fromValue(uint(notes.size()))));
      return true;
    }
    if (message.member() == QLatin1String("GetCapabilities")) {
      connection.send(message.createReply(QStringList{"body"}));
      return true;
    }
    return false;
  }
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg "
        "type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"out\"/></method>"
        "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
        "</interface>");
  }
};

// A StatusNotifierItem watcher with a host, the smallest one an item registers with: it keeps
// the items' names.
class ItemWatcher : public QDBusVirtualObject {
 public:
  QStringList items;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QLatin1String("RegisterStatusNotifierItem")) {
      QString item = message.arguments().value(0).toString();
      // An item may give its object path only; then it is the sender's.
      if (item.startsWith('/')) item = message.service() + item;
      items << item;
      connection.send(message.createReply());
      QDBusMessage signal = QDBusMessage::createSignal(
          QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
          QStringLiteral("StatusNotifierItemRegistered"));
      signal << item;
      connection.send(signal);
      return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierHost")) {
      connection.send(message.createReply());
      return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
      const QString name = message.arguments().value(1).toString();
      if (member == QLatin1String("Get")) {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(Property(name)))));
        return true;
      }
      if (member == QLatin1String("GetAll")) {
        QVariantMap all;
        for (const char* n : {"IsStatusNotifierHostRegistered", "RegisteredStatusNotifierItems",
                              "ProtocolVersion"}) {
          all.insert(QString::fromLatin1(n), Property(QString::fromLatin1(n)));
        }
        connection.send(message.createReply(all));
        return true;
      }
    }
    return false;
  }
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
        "direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
        "direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
        "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
        "<signal name=\"StatusNotifierHostRegistered\"/>"
        "<signal name=\"StatusNotifierHostUnregistered\"/>"
        "</interface>");
  }

 private:
  QVariant Property(const QString& name) const {
    if (name == QLatin1String("IsStatusNotifierHostRegistered")) return true;
    if (name == QLatin1String("RegisteredStatusNotifierItems")) return items;
    return 0;
  }
};

}  // namespace

class NoTrayProgramTest : public QObject {
  Q_OBJECT

 private:
  QProcess program_;
  NotificationService notifications_;
  ItemWatcher watcher_;
  QString local_;

  void StartProgram() {
    program_.setProgram(QStringLiteral(ORBELIN_BINARY));
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start();
    QVERIFY(program_.waitForStarted());
  }
  QString Log() {
    QFile log(qEnvironmentVariable("HOME") + "/orbelin.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
  }
  static bool DriveBound() {
    return QFileInfo(qEnvironmentVariable("HOME") + "/Drives/F").isSymLink();
  }
  // The window's height with its own menu, as the first window showed it.
  int menuHeight_ = 0;

  void SetWatcherUp(bool up) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (up) {
      watcher_.items.clear();
      QVERIFY(bus.registerService(name));
    } else {
      QVERIFY(bus.unregisterService(name));
    }
  }

  // The item registered with the watcher carries the program's tooltip, its picture and its
  // menu with the icon's entries.
  void CheckItem() {
    QVERIFY(!watcher_.items.isEmpty());
    QString item = watcher_.items.last();
    QString path = QStringLiteral("/StatusNotifierItem");
    if (item.contains('/')) {
      path = item.mid(item.indexOf('/'));
      item = item.left(item.indexOf('/'));
    }
    const auto property = [&](const char* name) {
      return Output(QStringLiteral("gdbus"),
                    {"call", "--session", "--dest", item, "--object-path", path, "--method",
                     "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                     QString::fromLatin1(name)});
    };
    const QString tooltip = property("ToolTip");
    QVERIFY2(tooltip.contains(QStringLiteral("'Orbelin'")), qPrintable(tooltip));
    // The picture itself goes over the bus (no icon theme holds it): 22 or more pixels a side.
    const QString pixmap = property("IconPixmap");
    QVERIFY2(
        QRegularExpression(QStringLiteral("\\(\\d\\d, \\d\\d, \\[byte")).match(pixmap).hasMatch(),
        qPrintable(pixmap.left(200)));
    const QString menuPath = property("Menu");
    const QRegularExpressionMatch menu =
        QRegularExpression(QStringLiteral("objectpath '([^']+)'")).match(menuPath);
    QVERIFY2(menu.hasMatch(), qPrintable(menuPath));
    const QString layout =
        Output(QStringLiteral("gdbus"),
               {"call", "--session", "--dest", item, "--object-path", menu.captured(1), "--method",
                "com.canonical.dbusmenu.GetLayout", "0", "@i -1", "@as []"});
    for (const char* entry : {"About...", "Status", "Preferences", "NAS Shutdown", "Exit"}) {
      QVERIFY2(layout.contains(QStringLiteral("'%1'").arg(QString::fromLatin1(entry))),
               qPrintable(layout.left(1500)));
    }
  }

 private slots:
  void initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under tests/env/with-xvfb-tray.sh");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus");
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                      &notifications_));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // The item watcher answers at its path; its name is taken only while a test wants it up.
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_));

    // Drive F fails over to a local folder at once (nothing serves its share), with messages on.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + "/orbelin";
    QVERIFY(QDir().mkpath(data));
    local_ = qEnvironmentVariable("HOME") + "/failover";
    QVERIFY(QDir().mkpath(local_));
    ShareRecord f{};
    f.shareId = 1;
    f.driveLetter = 'F';
    f.autostart = 1;
    f.failoverEnabled = 1;
    f.messages = 1;
    fixedtext::Set(f.primary.host, "127.0.0.1");
    fixedtext::Set(f.primary.directory, "projects");
    f.failover.targetType = 1;
    fixedtext::Set(f.failover.directory, local_.toStdString());
    QVERIFY(sharefile::Save(sharefile::PathIn(data.toStdString()), {f}));
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tamrik";
    QVERIFY(QDir().mkpath(config));
    QFile settings(config + "/ORBELIN.conf");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Settings]\nLog=1\nLogType=0\nLogFile=%1/orbelin.log\n")
                       .arg(qEnvironmentVariable("HOME"))
                       .toLocal8Bit());
  }

  void withoutAnAreaTheProgramRunsWithoutItsIcon() {
    StartProgram();
    // The area is waited for a while; then the program says once that it runs without its icon.
    QTRY_COMPARE_WITH_TIMEOUT(notifications_.AboutNoIcon(), 1, 15000);
    QVERIFY(notifications_.notes.first().startsWith(QStringLiteral("ORBELIN|")));
    QVERIFY2(notifications_.notes.first().contains(QStringLiteral("application menu")),
             qPrintable(notifications_.notes.first()));
    QTRY_VERIFY_WITH_TIMEOUT(DriveBound(), 10000);
    QCOMPARE(program_.state(), QProcess::Running);
  }

  void theMenuEntryOpensTheStatusWindowWithItsOwnMenu() {
    QCOMPARE(MenuEntry(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!StatusWindow().id.isEmpty(), 5000);
    const Window status = StatusWindow();
    const QImage shown = Shot(QStringLiteral("orbelin-no-tray-status.png"));
    QVERIFY(!shown.isNull());
    // The window's menu, open: its bar is the window's first line.
    QVERIFY(Run("xdotool", {"mousemove", QString::number(status.x + 24),
                            QString::number(status.y + 8), "click", "1"}));
    QTest::qWait(700);
    const QImage open = Shot(QStringLiteral("orbelin-no-tray-menu.png"));
    QVERIFY(!open.isNull());
    QVERIFY2(open != shown, "the window's menu did not open");
    QVERIFY(Run("xdotool", {"key", "Escape"}));
    QTest::qWait(300);
    QCOMPARE(notifications_.AboutNoIcon(), 1);
    menuHeight_ = status.height;
  }

  // Closing the status window (its Exit button) only closes it: the program and its monitors run
  // on, the drive stays bound, and the menu's entry opens the window again, with its menu.
  void closingTheWindowLeavesTheProgramRunning() {
    const Window status = StatusWindow();
    QVERIFY(!status.id.isEmpty());
    QVERIFY(Run("xdotool", {"mousemove", QString::number(status.x + status.width - 52),
                            QString::number(status.y + status.height - 22), "click", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(StatusWindow().id.isEmpty(), 5000);
    // A program that ended with its last window would be gone by now.
    QTest::qWait(1500);
    QCOMPARE(program_.state(), QProcess::Running);
    QVERIFY(DriveBound());
    QVERIFY2(!Log().contains(QStringLiteral("F: Disconnected")), qPrintable(Log()));

    QCOMPARE(MenuEntry(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!StatusWindow().id.isEmpty(), 5000);
    QCOMPARE(StatusWindow().height, menuHeight_);
    QCOMPARE(notifications_.AboutNoIcon(), 1);
  }

  void aTrayThatComesLaterGetsTheIconAndTheMenuGoes() {
    const Window before = StatusWindow();
    QVERIFY(!before.id.isEmpty());
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                  "--height", "32", "--tint", "0x3060a0", "--transparent", "true", "--alpha", "0"});
    QVERIFY(trayer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(IconInTray(), 15000);
    // The status window loses its own menu: the icon holds it now.
    QTRY_VERIFY_WITH_TIMEOUT(StatusWindow().height < before.height, 5000);
    const QImage came = Shot(QStringLiteral("orbelin-tray-came.png"));
    QVERIFY(!came.isNull());
    // The icon (22 x 22) is drawn in the panel, not only docked there.
    QVERIFY2(IconPixelsInTray(came) > 100, qPrintable(QString::number(IconPixelsInTray(came))));

    // And when the tray goes, the menu comes back; nothing is said again.
    trayer.terminate();
    QVERIFY(trayer.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(StatusWindow().height, before.height, 10000);
    QCOMPARE(notifications_.AboutNoIcon(), 1);
    QCOMPARE(program_.state(), QProcess::Running);
  }

  // This run's icon went to an X tray, so Qt keeps every icon of the run there: an item host
  // that comes now cannot show it, and the window keeps its menu (without it the user would be
  // left with neither the icon nor the window's Exit).
  void anItemHostAfterAnXTrayLeavesTheWindowItsMenu() {
    SetWatcherUp(true);
    // The program sees the watcher's name come within its settling time (a quarter second).
    QTest::qWait(1500);
    QCOMPARE(StatusWindow().height, menuHeight_);
    QVERIFY(watcher_.items.isEmpty());
    SetWatcherUp(false);
  }

  void exitInTheWindowsMenuReleasesTheDrivesAndEnds() {
    const Window status = StatusWindow();
    QVERIFY(!status.id.isEmpty());
    QVERIFY(DriveBound());
    QVERIFY(Run("xdotool", {"mousemove", QString::number(status.x + 24),
                            QString::number(status.y + 8), "click", "1"}));
    QTest::qWait(500);
    // The menu's last entry is Exit.
    QVERIFY(Run("xdotool", {"key", "Up", "Return"}));
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_.exitCode(), 0);
    QVERIFY(!DriveBound());
    QVERIFY2(Log().contains(QStringLiteral("F: Disconnected")), qPrintable(Log()));
  }

  // An item host that comes while the program runs without its icon (the user turns the
  // extension on): the icon registers there and the window's menu goes; when the host goes, the
  // menu comes back.
  void aLateItemHostGetsTheIconAndTheMenuGoes() {
    notifications_.notes.clear();
    StartProgram();
    QTRY_COMPARE_WITH_TIMEOUT(notifications_.AboutNoIcon(), 1, 15000);
    QCOMPARE(MenuEntry(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!StatusWindow().id.isEmpty(), 5000);
    const int withMenu = StatusWindow().height;
    QCOMPARE(withMenu, menuHeight_);

    SetWatcherUp(true);
    QTRY_COMPARE_WITH_TIMEOUT(watcher_.items.size(), 1, 15000);
    CheckItem();
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(StatusWindow().height < withMenu, 5000);

    SetWatcherUp(false);
    QTRY_COMPARE_WITH_TIMEOUT(StatusWindow().height, withMenu, 10000);
    QCOMPARE(notifications_.AboutNoIcon(), 1);
    QCOMPARE(program_.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
  }

  // A desktop whose area speaks the notification-item protocol (Plasma, the usual extensions):
  // the icon registers with the watcher, with its tooltip, its picture and its menu.
  void anItemHostGetsTheIconWithItsTooltipAndMenu() {
    SetWatcherUp(true);
    notifications_.notes.clear();
    StartProgram();
    QTRY_COMPARE_WITH_TIMEOUT(watcher_.items.size(), 1, 15000);
    CheckItem();
    if (QTest::currentTestFailed()) return;
    // With its icon, the program says nothing of a missing one.
    QTest::qWait(500);
    QCOMPARE(notifications_.AboutNoIcon(), 0);

    ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
  }

  // The menu's entry while only the service runs (no window to open): the entry says where the
  // drives are, on the desktop, since no one reads its standard error there.
  void theMenuEntryBesideTheServiceSaysWhereTheDrivesAre() {
    notifications_.notes.clear();
    program_.setProgram(QStringLiteral(ORBELIN_BINARY));
    program_.setArguments({"--headless"});
    program_.start();
    QVERIFY(program_.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("org.tamrik.Orbelin")),
                             15000);
    QCOMPARE(MenuEntry(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(notifications_.notes.size(), 1, 5000);
    QVERIFY2(notifications_.notes.first().contains(QStringLiteral("orbelin status")),
             qPrintable(notifications_.notes.first()));
    ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
  }

  void cleanupTestCase() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(3000);
    }
  }
};

QTEST_GUILESS_MAIN(NoTrayProgramTest)
#include "NoTrayProgramTest.moc"
