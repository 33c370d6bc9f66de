// The real program in a real notification area (Xvfb + trayer, a private session bus): the icon's
// menu on a right click and the status dialog on a double click, saved as screenshots for people
// to look at; the application menu's entry (`orbelin /STATUS`) opens the running program's status
// window and brings it to the front; a second instance ends at once; SIGTERM ends the program
// through its usual end.

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <tuple>

#include "core/ShareFile.h"
#include "core/ShareRecord.h"
#include "platform/FixedText.h"

namespace {

// trayer sits at the top right of the 800 x 600 screen; the only icon is at its right end.
constexpr int kIconX = 788;
constexpr int kIconY = 16;

bool Run(const QString& program, const QStringList& arguments) {
  return QProcess::execute(program, arguments) == 0;
}

QImage Shot(const QString& path) {
  if (!Run(QStringLiteral("import"), {"-window", "root", path})) return QImage();
  return QImage(path);
}

QString Output(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(5000);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// A message beside the icon (Qt's balloon, where no notification service runs): a tooltip
// window, which floats above every other and belongs to no dialog.
bool IsMessage(const QString& window) {
  return Output(QStringLiteral("xprop"), {"-id", window, "_NET_WM_WINDOW_TYPE"})
      .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"));
}

// The program's windows on the screen, top-most first, leaving out the icon and its messages
// (the X server's stacking order of the root's children, as xwininfo lists them).
QStringList StatusWindows() {
  QStringList found;
  const QRegularExpression row(
      QStringLiteral("^\\s+(0x[0-9a-f]+) \"ORBELIN\": \\(\"orbelin\" \"ORBELIN\"\\)\\s+(\\d+)x"));
  for (const QString& line :
       Output(QStringLiteral("xwininfo"), {"-root", "-children"}).split('\n')) {
    const QRegularExpressionMatch m = row.match(line);
    if (m.hasMatch() && m.captured(2).toInt() > 100 && !IsMessage(m.captured(1)))
      found << m.captured(1);
  }
  return found;
}

// The root's children, top-most first, leaving out the icon's messages.
QStringList TopLevels() {
  QStringList found;
  const QRegularExpression row(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
  for (const QString& line :
       Output(QStringLiteral("xwininfo"), {"-root", "-children"}).split('\n')) {
    const QRegularExpressionMatch m = row.match(line);
    if (m.hasMatch() && !IsMessage(m.captured(1))) found << m.captured(1);
  }
  return found;
}

// The icon's messages on the screen: window, x, y.
QList<std::tuple<QString, int, int>> Messages() {
  QList<std::tuple<QString, int, int>> found;
  const QRegularExpression row(
      QStringLiteral("^\\s+(0x[0-9a-f]+) \"ORBELIN\": \\(\"orbelin\" "
                     "\"ORBELIN\"\\)\\s+\\d+x\\d+\\+(\\d+)\\+(\\d+)"));
  for (const QString& line :
       Output(QStringLiteral("xwininfo"), {"-root", "-children"}).split('\n')) {
    const QRegularExpressionMatch m = row.match(line);
    if (m.hasMatch() && IsMessage(m.captured(1)))
      found << std::make_tuple(m.captured(1), m.captured(2).toInt(), m.captured(3).toInt());
  }
  return found;
}

// Waits up to firstMs for the icon's first message and closes every message with a click on it
// (as a user does) until none has come for a while, so that the pictures after it show only
// what the test did. False when a message stays.
bool CloseMessages(int firstMs) {
  QElapsedTimer quiet;
  quiet.start();
  bool seen = false;
  while (quiet.elapsed() < (seen ? 1500 : firstMs)) {
    const auto shown = Messages();
    for (const auto& [window, x, y] : shown) {
      if (!Run("xdotool",
               {"mousemove", QString::number(x + 20), QString::number(y + 40), "click", "1"})) {
        return false;
      }
    }
    if (!shown.isEmpty()) {
      seen = true;
      QTest::qWait(300);
      if (!Messages().isEmpty()) return false;
      quiet.restart();
    }
    QTest::qWait(100);
  }
  return true;
}

// `orbelin /STATUS` as the application menu's entry starts it; its exit status.
int MenuEntry() {
  QProcess entry;
  entry.setProgram(QStringLiteral(ORBELIN_BINARY));
  entry.setArguments({"/STATUS"});
  entry.setProcessChannelMode(QProcess::ForwardedChannels);
  entry.start();
  if (!entry.waitForFinished(5000)) return -1;
  return entry.exitStatus() == QProcess::NormalExit ? entry.exitCode() : -1;
}

}  // namespace

class TrayProgramTest : public QObject {
  Q_OBJECT

 private:
  QProcess program_;

 private slots:
  void initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under tests/env/with-xvfb-tray.sh");
    // A real share list: one share failing over to a local folder, one with no target left.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + "/orbelin";
    QVERIFY(QDir().mkpath(data));
    const QString local = qEnvironmentVariable("HOME") + "/failover";
    QVERIFY(QDir().mkpath(local));
    ShareRecord f{}, g{};
    f.shareId = 1;
    f.driveLetter = 'F';
    f.autostart = 1;
    f.failoverEnabled = 1;
    f.messages = 1;
    fixedtext::Set(f.primary.host, "127.0.0.1");
    fixedtext::Set(f.primary.directory, "projects");
    f.failover.targetType = 1;
    fixedtext::Set(f.failover.directory, local.toStdString().c_str());
    g.shareId = 2;
    g.driveLetter = 'G';
    g.autostart = 1;
    g.checkSpace = 1;
    fixedtext::Set(g.primary.host, "127.0.0.1");
    fixedtext::Set(g.primary.directory, "archive");
    QVERIFY(sharefile::Save(sharefile::PathIn(data.toStdString()), {g, f}));
  }

  void menuAndStatusDialog() {
    const QString shots = QStringLiteral(ORBELIN_SHOT_DIR);
    program_.setProgram(QStringLiteral(ORBELIN_BINARY));
    // Standard error is kept for the stall trace's lines.
    program_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORBELIN_TRACE_UI"), QStringLiteral("1"));
    program_.setProcessEnvironment(environment);
    program_.start();
    QVERIFY(program_.waitForStarted());
    // The icon docks and the monitors make their first binding. What the program cannot do
    // here (no GVfs, no keyring in this session) it says at once, beside the icon: the message
    // is closed, so that the pictures compared below differ only by what the test did.
    QTest::qWait(3000);
    QCOMPARE(program_.state(), QProcess::Running);
    QVERIFY(CloseMessages(10000));
    const QImage before = Shot(shots + "/orbelin-tray-idle.png");
    QVERIFY(!before.isNull());

    QVERIFY(Run("xdotool",
                {"mousemove", QString::number(kIconX), QString::number(kIconY), "click", "3"}));
    QTest::qWait(700);
    const QImage menu = Shot(shots + "/orbelin-tray-menu.png");
    QVERIFY(!menu.isNull());
    QVERIFY2(menu != before, "the right click showed no menu");
    QVERIFY(Run("xdotool", {"key", "Escape"}));
    QTest::qWait(400);

    QVERIFY(Run("xdotool", {"mousemove", QString::number(kIconX), QString::number(kIconY), "click",
                            "--repeat", "2", "--delay", "80", "1"}));
    QTest::qWait(1500);
    const QImage status = Shot(shots + "/orbelin-status-dialog.png");
    QVERIFY(!status.isNull());
    QVERIFY2(status != before, "the double click opened no dialog");
    QCOMPARE(program_.state(), QProcess::Running);
  }

  // The application menu's entry while ORBELIN runs: the running program opens its status
  // window, and brings it to the front when it is open already.
  void menuEntryOpensAndRaisesTheStatusWindow() {
    const QString shots = QStringLiteral(ORBELIN_SHOT_DIR);
    // The dialog the double click opened is closed first.
    QStringList open = StatusWindows();
    QCOMPARE(open.size(), 1);
    QVERIFY(Run("xdotool", {"windowfocus", "--sync", open.first(), "key", "Escape"}));
    QTRY_VERIFY_WITH_TIMEOUT(StatusWindows().isEmpty(), 5000);

    QCOMPARE(MenuEntry(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(StatusWindows().size(), 1, 5000);
    const QString status = StatusWindows().first();
    QVERIFY(!Shot(shots + "/orbelin-status-from-menu-entry.png").isNull());

    // Another window over it; the entry brings the status window back to the front.
    QProcess cover;
    cover.start(QStringLiteral("display"),
                {"-size", "520x360", "-geometry", "+120+90", "-title", "cover", "xc:gray60"});
    QVERIFY(cover.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(TopLevels().indexOf(status) > 0, 5000);
    QVERIFY(!Shot(shots + "/orbelin-status-covered.png").isNull());
    QCOMPARE(MenuEntry(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(TopLevels().indexOf(status), 0, 5000);
    QCOMPARE(StatusWindows(), QStringList{status});
    QVERIFY(!Shot(shots + "/orbelin-status-raised.png").isNull());
    cover.kill();
    cover.waitForFinished(3000);
    QTest::qWait(300);
    const QImage two = Shot(shots + "/orbelin-status-two-shares.png");

    // A share added from a terminal shows up in the open window at once, and goes again.
    QProcess add;
    add.start(QStringLiteral(ORBELIN_BINARY), {"share", "add", "H", "//127.0.0.1/more"});
    QVERIFY(add.waitForFinished(20000));
    QCOMPARE(add.exitCode(), 0);
    QTest::qWait(500);
    const QImage three = Shot(shots + "/orbelin-status-share-added.png");
    QVERIFY2(three != two, "the open status window did not list the new share");
    QProcess remove;
    remove.start(QStringLiteral(ORBELIN_BINARY), {"share", "remove", "H"});
    QVERIFY(remove.waitForFinished(20000));
    QCOMPARE(remove.exitCode(), 0);
    QTest::qWait(500);
    QVERIFY2(Shot(shots + "/orbelin-status-share-removed.png") == two,
             "the open status window still lists the removed share");
    QCOMPARE(program_.state(), QProcess::Running);
  }

  void secondInstanceEndsAtOnce() {
    QProcess second;
    second.setProgram(QStringLiteral(ORBELIN_BINARY));
    second.start();
    QVERIFY(second.waitForFinished(3000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(program_.state(), QProcess::Running);
  }

  // ORBELIN_TRACE_UI=1: a user-interface thread held still (the whole program stopped for a
  // while) is reported as one stall at least that long.
  void stallTraceReportsAHeldLoop() {
    program_.readAllStandardError();  // what the start said
    const auto pid = static_cast<pid_t>(program_.processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QTest::qWait(400);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QString after;
    const QRegularExpression line(QStringLiteral("^ui-stall (\\d+) ms (.+)$"),
                                  QRegularExpression::MultilineOption);
    int longest = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          after += QString::fromLocal8Bit(program_.readAllStandardError());
          for (auto m = line.globalMatch(after); m.hasNext();) {
            longest = std::max(longest, m.next().captured(1).toInt());
          }
          return longest >= 400 - 50;
        }(),
        5000);
    qInfo("longest stall reported: %d ms", longest);
  }

  void terminateEndsTheProgram() {
    ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
    QVERIFY(program_.waitForFinished(15000));
    QCOMPARE(program_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_.exitCode(), 0);
  }

  void cleanupTestCase() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(3000);
    }
  }
};

QTEST_GUILESS_MAIN(TrayProgramTest)
#include "TrayProgramTest.moc"
