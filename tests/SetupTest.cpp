// The preferences sheet run as the tray's Preferences command runs it, on real settings files in
// private XDG folders and a real action file: the first show, the OK rule, the Messages page's
// enabling rules (with a system-log socket of the test's own or none), the interval, OK reaching
// settings file and event log, Cancel leaving the settings file alone while the Actions page's
// work stays, the action list's click and key rules (shortcuts, Tab and modifier keys keep the
// tracked row) and its grid lines, the log file chosen through the real save-style dialog, and
// over-long paths refused.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "DialogInput.h"
#include "ModalScript.h"
#include "TrayFixture.h"
#include "platform/FixedText.h"
#include "platform/SystemLog.h"
#include "shell/Settings.h"
#include "ui/Strings.h"
#include "ui/UiKit.h"
#include "ui/preferences/EditPreferences.h"
#include "ui/preferences/PreferencesSheet.h"
#include "ui/wizard/DescriptionStep.h"
#include "ui/wizard/ProgramStep.h"

namespace {

using dialoginput::Choose;
using dialoginput::Control;
using dialoginput::SetText;
using dialoginput::SwitchTab;
// A file that cannot be opened gives the marker "<missing>", so in a comparison it differs from a
// file that is there but empty.
QByteArray FileBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A datagram socket where /dev/log would be: a system log that counts as reachable.
class LogSocket {
 public:
  // Binding creates the socket file at path. Nothing here reads from the socket; it is there so
  // that a sender finds somebody at that address. The path goes into sun_path, a small fixed
  // array, so the copy is bounded and zero-terminated.
  explicit LogSocket(const QString& path) : path_(path.toStdString()) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  // Closing a bound Unix socket leaves its file in the folder, so the file is unlinked as well.
  ~LogSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

// Qt Test calls each private slot as a test: initTestCase once at the start, init and cleanup
// around each test and around each row of its table. A slot whose name ends in _data fills the
// table for the slot of the same name without that ending.
class SetupTest : public QObject {
  Q_OBJECT

 private:
  // Declared first so that it is destroyed last: the socket file lies inside this folder and is
  // unlinked by logSocket_ before the folder goes.
  QTemporaryDir xdg_;
  // Made once and kept for the whole run; SystemLog decides whether the program is pointed at it.
  std::unique_ptr<LogSocket> logSocket_;
  // This and settings_ are rebuilt for each test. List() and Actions() dereference it, so they may
  // be called only between init and cleanup.
  std::unique_ptr<traytest::ShareWorld> world_;
  std::unique_ptr<CSettings> settings_;

  CShareList& List() { return *world_->list; }
  CActionList& Actions() { return world_->list->Actions(); }
  // The journal path names a file that no test creates, so the devLog path alone decides whether a
  // system log can be reached. The choice outlives the call and must be made before the sheet is
  // run.
  void SystemLog(bool reachable) {
    platform::SystemLogSockets sockets;
    sockets.journal = (xdg_.path() + QStringLiteral("/no-journal")).toStdString();
    sockets.devLog =
        reachable ? logSocket_->Path() : (xdg_.path() + QStringLiteral("/no-devlog")).toStdString();
    platform::SetSystemLogSockets(sockets);
  }
  // Runs the Preferences command with `act` on the sheet; true when it was accepted.
  bool Run(const std::function<void(CSetup*)>& act) {
    // The script has to be filled before EditPreferences, which returns only when the sheet is
    // closed; that is why each act ends by rejecting the sheet or clicking OK. A QVERIFY or
    // QCOMPARE that fails inside act returns from act alone, not from the test that called Run.
    ModalScript script;
    script.On<CSetup>(act);
    const bool accepted = EditPreferences(nullptr, *settings_, List());
    // A step still pending means that act did not run. This is told as a warning, and the result
    // stays that of EditPreferences.
    if (script.Pending() != 0) qWarning("the sheet was never shown");
    return accepted;
  }

 private slots:
  // The XDG variables are set before the first CSettings is made, so the tests read and write in
  // the private folder and not in the user's own settings. XDG_CONFIG_DIRS is moved too, which
  // keeps the machine's system-wide configuration out.
  void initTestCase() {
    QVERIFY(xdg_.isValid());
    qputenv("XDG_CONFIG_HOME", (xdg_.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (xdg_.path() + QStringLiteral("/etc")).toUtf8());
    qputenv("XDG_DATA_HOME", (xdg_.path() + QStringLiteral("/data")).toUtf8());
    logSocket_ = std::make_unique<LogSocket>(xdg_.path() + QStringLiteral("/devlog"));
  }
  // A test that ends in OK or calls Save leaves a settings file behind. It is removed first, so
  // that Load starts without one and the next row does not inherit, say, the interval stored by
  // the row before.
  void init() {
    QFile::remove(QString::fromStdString(CSettings::UserFilePath()));
    // Undoes the choice of an earlier test: enablingRules may have left the system log
    // unreachable.
    SystemLog(true);
    world_ = std::make_unique<traytest::ShareWorld>(0);
    settings_ = std::make_unique<CSettings>();
    QVERIFY(settings_->Load());
    QVERIFY(Actions().Load(world_->folder.path().toStdString()));
  }
  // Qt Test runs this after a failed test too, so a failure does not pass its objects on to the
  // next one.
  void cleanup() {
    world_.reset();
    settings_.reset();
  }

  // The values are set in memory only and not saved, so what the sheet shows must come from the
  // settings object passed to it.
  void firstShowShowsTheStoredValues() {
    settings_->Sound = 1;
    settings_->Connect = "/snd/connect.wav";
    settings_->Interval = 4;
    settings_->NASShutdown = "ssh nas poweroff";
    settings_->NASWinMin = 1;
    Run([](CSetup* sheet) {
      QCOMPARE(sheet->GetActiveIndex(), 0);
      QCOMPARE(sheet->OkButton()->text(), strings::Get(strings::kActivate));
      // Nothing has been changed yet, so OK is off although the stored values are acceptable.
      QVERIFY(!sheet->OkButton()->isEnabled());
      QVERIFY(Control<QCheckBox>(&sheet->messages, CSetupA::kIdSound)->isChecked());
      QCOMPARE(Control<QLineEdit>(&sheet->messages, CSetupA::kIdConnectSound)->text(),
               QStringLiteral("/snd/connect.wav"));
      QCOMPARE(Control<QComboBox>(&sheet->interval, CSetupC::kIdInterval)->currentText(),
               QStringLiteral("4"));
      QCOMPARE(Control<QLineEdit>(&sheet->nas, CSetupD::kIdCommand)->text(),
               QStringLiteral("ssh nas poweroff"));
      QVERIFY(Control<QCheckBox>(&sheet->nas, CSetupD::kIdMinimize)->isChecked());
      sheet->reject();
    });
  }

  // The Messages page's values decide, also when another page changed.
  void okRule_data() {
    // A log type of 0 writes to a file and needs a file name; 1 writes to the system log and needs
    // none. Sound needs at least one of the three waves. A message kind that is switched off asks
    // for nothing.
    QTest::addColumn<int>("log");
    QTest::addColumn<int>("logType");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<int>("sound");
    QTest::addColumn<QString>("wave");  // the error wave; the other two stay empty
    QTest::addColumn<bool>("enabled");
    QTest::newRow("log to file without a name") << 1 << 0 << "" << 0 << "" << false;
    QTest::newRow("log to file with a name") << 1 << 0 << "/tmp/o.log" << 0 << "" << true;
    QTest::newRow("log to the system log") << 1 << 1 << "" << 0 << "" << true;
    QTest::newRow("sound without any file") << 0 << 0 << "" << 1 << "" << false;
    QTest::newRow("sound with one file") << 0 << 0 << "" << 1 << "/e.wav" << true;
    QTest::newRow("both off") << 0 << 0 << "" << 0 << "" << true;
    QTest::newRow("both wrong") << 1 << 0 << "" << 1 << "" << false;
  }
  // Each row starts from stored values, not from edits on the Messages page. The two edits below
  // are made on other pages, so the result shows that any change makes the sheet look at the
  // Messages page's values again.
  void okRule() {
    QFETCH(int, log);
    QFETCH(int, logType);
    QFETCH(QString, logFile);
    QFETCH(int, sound);
    QFETCH(QString, wave);
    QFETCH(bool, enabled);
    settings_->Log = log;
    settings_->LogType = logType;
    settings_->LogFile = logFile.toStdString();
    settings_->Sound = sound;
    settings_->Error = wave.toStdString();
    Run([=](CSetup* sheet) {
      // Off in every row at first, also in those expected to end enabled, because no edit has been
      // made.
      QVERIFY(!sheet->OkButton()->isEnabled());
      SwitchTab(sheet, 3);
      SetText(&sheet->nas, CSetupD::kIdCommand, QStringLiteral("x"));
      QCOMPARE(sheet->OkButton()->isEnabled(), enabled);
      SwitchTab(sheet, 2);
      // A second change on yet another page must give the same answer: neither edit can make up
      // for a missing log file or wave.
      Choose(Control<QComboBox>(&sheet->interval, CSetupC::kIdInterval), 5);
      QCOMPARE(sheet->OkButton()->isEnabled(), enabled);
      sheet->reject();
    });
  }

  // Walks one sheet through the rule: system log, back to file without a name, a name, sound
  // without a wave, one wave. OK flips at each of these steps, so a state left over from the step
  // before shows.
  void messagesPageChangesEnableOk() {
    settings_->Log = 1;
    settings_->LogType = 0;
    Run([](CSetup* sheet) {
      CSetupA* page = &sheet->messages;
      QVERIFY(Control<QLineEdit>(page, CSetupA::kIdLogFile)->isEnabled());
      // The system log needs no file name, so OK comes on while the name field and its browse
      // button go off.
      Choose(Control<QComboBox>(page, CSetupA::kIdLogType), 1);
      QVERIFY(sheet->OkButton()->isEnabled());
      QVERIFY(!Control<QLineEdit>(page, CSetupA::kIdLogFile)->isEnabled());
      QVERIFY(!Control<QPushButton>(page, CSetupA::kIdBrowseLog)->isEnabled());
      Choose(Control<QComboBox>(page, CSetupA::kIdLogType), 0);
      QVERIFY(!sheet->OkButton()->isEnabled());
      // A bare name is enough for the OK rule; the file need not exist.
      SetText(page, CSetupA::kIdLogFile, QStringLiteral("o.log"));
      QVERIFY(sheet->OkButton()->isEnabled());
      // Sound on with no file: disabled again; one file is enough.
      QTest::mouseClick(Control<QCheckBox>(page, CSetupA::kIdSound), Qt::LeftButton);
      QVERIFY(!sheet->OkButton()->isEnabled());
      SetText(page, CSetupA::kIdFailoverSound, QStringLiteral("f.wav"));
      QVERIFY(sheet->OkButton()->isEnabled());
      sheet->reject();
    });
  }

  void enablingRules_data() {
    QTest::addColumn<bool>("systemLog");
    QTest::addColumn<int>("log");
    QTest::addColumn<int>("sound");
    // One digit per control, 1 for enabled, in the order in which enablingRules visits them.
    QTest::addColumn<QString>("expected");  // type list, log file, log browse, waves, wave browse
    QTest::newRow("protocol on") << true << 1 << 0 << "11100";
    // Without a system log only the type list is locked; the log file and its browse button stay
    // usable, so logging to a file remains possible.
    QTest::newRow("protocol on, no system log") << false << 1 << 0 << "01100";
    QTest::newRow("protocol off") << true << 0 << 1 << "00011";
  }
  // The digits are gathered inside the sheet and compared after it has closed, so a mismatch shows
  // the whole pattern at once. If the sheet never appeared, seen would stay empty and the
  // comparison would fail.
  void enablingRules() {
    QFETCH(bool, systemLog);
    QFETCH(int, log);
    QFETCH(int, sound);
    QFETCH(QString, expected);
    SystemLog(systemLog);
    settings_->Log = log;
    settings_->Sound = sound;
    QString seen;
    Run([&](CSetup* sheet) {
      CSetupA* page = &sheet->messages;
      // The casts give the braced list one element type. The order must stay that of the expected
      // column.
      for (QWidget* w :
           {static_cast<QWidget*>(Control<QComboBox>(page, CSetupA::kIdLogType)),
            static_cast<QWidget*>(Control<QLineEdit>(page, CSetupA::kIdLogFile)),
            static_cast<QWidget*>(Control<QPushButton>(page, CSetupA::kIdBrowseLog)),
            static_cast<QWidget*>(Control<QLineEdit>(page, CSetupA::kIdErrorSound)),
            static_cast<QWidget*>(Control<QPushButton>(page, CSetupA::kIdBrowseError))}) {
        seen += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
      }
      // The two check boxes must stay enabled in every row; otherwise a message kind that is off
      // could not be switched on again.
      QVERIFY(Control<QCheckBox>(page, CSetupA::kIdSound)->isEnabled());
      QVERIFY(Control<QCheckBox>(page, CSetupA::kIdProtocol)->isEnabled());
      sheet->reject();
    });
    QCOMPARE(seen, expected);
  }

  // The list begins at 2 seconds, so entry n stands for n + 2: entry 0 gives 2, entry 5 gives 7,
  // entry 8 gives 10.
  void okStoresTheInterval_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("seconds");
    QTest::newRow("2") << 0 << 2;
    QTest::newRow("7") << 5 << 7;
    QTest::newRow("10") << 8 << 10;
  }
  // Checks one OK in three places: the settings object, the event log, which must open at once,
  // and the settings file.
  void okStoresTheInterval() {
    QFETCH(int, entry);
    QFETCH(int, seconds);
    const std::string logFile = (xdg_.path() + QStringLiteral("/orbelin.log")).toStdString();
    QVERIFY(!List().EventLog().IsOpen());
    QVERIFY(Run([&](CSetup* sheet) {
      SwitchTab(sheet, 0);
      // The fresh settings have logging off, so this click turns it on. It then needs the file
      // name set next, or OK would stay disabled.
      QTest::mouseClick(Control<QCheckBox>(&sheet->messages, CSetupA::kIdProtocol), Qt::LeftButton);
      SetText(&sheet->messages, CSetupA::kIdLogFile, QString::fromStdString(logFile));
      SwitchTab(sheet, 2);
      Choose(Control<QComboBox>(&sheet->interval, CSetupC::kIdInterval), entry);
      QVERIFY(sheet->OkButton()->isEnabled());
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    }));
    QCOMPARE(settings_->Interval, seconds);
    QCOMPARE(settings_->Log, 1);
    QCOMPARE(settings_->LogFile, logFile);
    QVERIFY(List().EventLog().IsOpen());
    // A second object loaded from disk shows that OK saved the values and did not just change them
    // in memory.
    CSettings reread;
    QVERIFY(reread.Load());
    QCOMPARE(reread.Interval, seconds);
    QCOMPARE(reread.LogFile, logFile);
  }

  // Every page is edited before Cancel, so that each has something to lose. The action added
  // through the wizard must survive, because the Actions page writes to the action list directly.
  void cancelKeepsSettingsButNotTheActionsPageWork() {
    settings_->Interval = 6;
    settings_->NASShutdown = "poweroff";
    // Saved first so that the bytes compared later are those of a real file and not two
    // "<missing>" markers.
    QCOMPARE(settings_->Save(), 1);
    const QByteArray before = FileBytes(CSettings::UserFilePath());
    const int actionsBefore = Actions().Count();
    ModalScript script;
    // The steps are taken in this order: the sheet, the two wizard steps opened by Add, then the
    // sheet again once the wizard has closed. Add is clicked last in the first step because the
    // wizard takes over from there.
    script
        .On<CSetup>([](CSetup* sheet) {
          QTest::mouseClick(Control<QCheckBox>(&sheet->messages, CSetupA::kIdSound),
                            Qt::LeftButton);
          SetText(&sheet->messages, CSetupA::kIdConnectSound, QStringLiteral("c.wav"));
          SwitchTab(sheet, 2);
          Choose(Control<QComboBox>(&sheet->interval, CSetupC::kIdInterval), 0);
          SwitchTab(sheet, 3);
          SetText(&sheet->nas, CSetupD::kIdCommand, QStringLiteral("halt"));
          SwitchTab(sheet, 1);
          QTest::mouseClick(Control<QPushButton>(&sheet->actionsPage, CSetupB::kIdAdd),
                            Qt::LeftButton);
        })
        .On<CActionWizardA>([](CActionWizardA* a) {
          QTest::keyClicks(Control<QLineEdit>(a, CActionWizardA::kIdDescription),
                           QStringLiteral("Page me"));
          QTest::mouseClick(Control<QPushButton>(a, CWizardStep::kIdOk), Qt::LeftButton);
        })
        .On<CActionWizardB>([](CActionWizardB* b) {
          QTest::keyClicks(Control<QLineEdit>(b, CActionWizardB::kIdProgram),
                           QStringLiteral("/usr/bin/logger"));
          QTest::keyClicks(Control<QLineEdit>(b, CActionWizardB::kIdParameters),
                           QStringLiteral("%DRIVE%"));
          QTest::mouseClick(Control<QPushButton>(b, CWizardStep::kIdOk), Qt::LeftButton);
        })
        .On<CSetup>([](CSetup* sheet) {
          auto* list = Control<QTreeWidget>(&sheet->actionsPage, CSetupB::kIdList);
          QCOMPARE(list->topLevelItem(list->topLevelItemCount() - 1)->text(0),
                   QStringLiteral("Page me"));
          // The list shows the program without its folder, followed by the parameters; the record
          // checked below keeps the full path /usr/bin/logger.
          QCOMPARE(list->topLevelItem(list->topLevelItemCount() - 1)->text(1),
                   QStringLiteral("logger %DRIVE%"));
          QTest::keyClick(sheet, Qt::Key_Escape);
        });
    QVERIFY(!EditPreferences(nullptr, *settings_, List()));
    // Without this, a wizard that never opened would let the checks for unchanged settings pass
    // without having tested anything.
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(FileBytes(CSettings::UserFilePath()), before);
    // The settings object in memory must be unchanged too, as the running program goes on using it
    // after Cancel.
    QCOMPARE(settings_->Interval, 6);
    QCOMPARE(settings_->Sound, 0);
    QCOMPARE(settings_->NASShutdown, std::string("poweroff"));
    // The new action is in the action file itself.
    CActionList reread;
    QVERIFY(reread.Load(world_->folder.path().toStdString()));
    QCOMPARE(reread.Count(), actionsBefore + 1);
    // NextId is the identifier the next action would get, so the newest one has the number before
    // it.
    const ActionRecord* added = reread.Find(reread.NextId() - 1);
    QVERIFY(added != nullptr);
    QCOMPARE(fixedtext::Get(added->description), std::string("Page me"));
    QCOMPARE(fixedtext::Get(added->program), std::string("/usr/bin/logger"));
    QCOMPARE(added->inUse, 1);
  }

  // Follows the tracked row, the one Remove acts on, through clicks, arrow keys at both ends,
  // Space and a click on empty space. Remove must be enabled exactly while a row is tracked.
  void actionListClicksAndKeys() {
    for (const char* name : {"one", "two"}) {
      ActionRecord rec{};
      fixedtext::Set(rec.description, name);
      fixedtext::Set(rec.program, "/bin/true");
      QVERIFY(Actions().Add(rec));
    }
    Run([](CSetup* sheet) {
      SwitchTab(sheet, 1);
      CSetupB* page = &sheet->actionsPage;
      auto* list = Control<QTreeWidget>(page, CSetupB::kIdList);
      QPushButton* remove = Control<QPushButton>(page, CSetupB::kIdRemove);
      const int rows = list->topLevelItemCount();
      QCOMPARE(rows, 3);  // the default action and two more
      QVERIFY(!remove->isEnabled());
      // A negative row clicks 3 pixels above the lower edge of the viewport, which counts as empty
      // space only while the rows do not fill the list. Mouse events go to the viewport, key
      // events to the list itself.
      const auto click = [&](int row) {
        const QPoint at = row >= 0 ? list->visualItemRect(list->topLevelItem(row)).center()
                                   : QPoint(10, list->viewport()->height() - 3);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      };
      click(0);
      QCOMPARE(page->TrackedRow(), 0);
      QVERIFY(remove->isEnabled());
      // Up on the first row and Down on the last stay where they are; the list does not wrap
      // round.
      QTest::keyClick(list, Qt::Key_Up);
      QCOMPARE(page->TrackedRow(), 0);
      QTest::keyClick(list, Qt::Key_Down);
      QCOMPARE(page->TrackedRow(), 1);
      click(rows - 1);
      QTest::keyClick(list, Qt::Key_Down);
      QCOMPARE(page->TrackedRow(), rows - 1);
      // Space clears the tracked row, which disables Remove, and the focus moves on to Add.
      QTest::keyClick(list, Qt::Key_Space);
      QCOMPARE(page->TrackedRow(), -1);
      QVERIFY(!remove->isEnabled());
      QCOMPARE(sheet->focusWidget(), Control<QPushButton>(page, CSetupB::kIdAdd));
      click(1);
      QVERIFY(remove->isEnabled());
      click(-1);  // empty space below the rows
      QCOMPARE(page->TrackedRow(), -1);
      QVERIFY(!remove->isEnabled());
      // Clearing the tracked row must not remove the action.
      QCOMPARE(list->topLevelItemCount(), rows);
      sheet->reject();
    });
  }

  // Keys of the list itself clear the tracked row; the page's keys (focus moves, modifiers,
  // shortcuts) keep it.
  void actionListKeyClasses_data() {
    // Each row starts with row 1 of 0 to 2 tracked, so the four outcomes can be told apart: 2
    // moved down, 0 moved up, 1 kept, -1 cleared.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("tracked");
    const int none = Qt::NoModifier;
    QTest::newRow("printable") << int(Qt::Key_Q) << none << -1;
    QTest::newRow("Down moves") << int(Qt::Key_Down) << none << 2;
    QTest::newRow("Up moves") << int(Qt::Key_Up) << none << 0;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << 1;
    QTest::newRow("Alt") << int(Qt::Key_Alt) << none << 1;
    QTest::newRow("Shift") << int(Qt::Key_Shift) << none << 1;
    QTest::newRow("Alt+letter of no button") << int(Qt::Key_Z) << int(Qt::AltModifier) << 1;
  }
  void actionListKeyClasses() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, tracked);
    for (const char* name : {"one", "two"}) {
      ActionRecord rec{};
      fixedtext::Set(rec.description, name);
      QVERIFY(Actions().Add(rec));
    }
    Run([&](CSetup* sheet) {
      SwitchTab(sheet, 1);
      CSetupB* page = &sheet->actionsPage;
      auto* list = Control<QTreeWidget>(page, CSetupB::kIdList);
      // Starts from the middle row so that both arrow keys have somewhere to go.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->topLevelItem(1)).center());
      QCOMPARE(page->TrackedRow(), 1);
      QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
      QCOMPARE(page->TrackedRow(), tracked);
      QCOMPARE(Control<QPushButton>(page, CSetupB::kIdRemove)->isEnabled(), tracked != -1);
      sheet->reject();
    });
  }

  // The Remove button's Alt+R, pressed in the list, removes the clicked action.
  void altRemoveActsOnTheTrackedRow() {
    ActionRecord rec{};
    fixedtext::Set(rec.description, "doomed");
    // Add stores the new identifier in rec, which the last check uses to find the action again.
    QVERIFY(Actions().Add(rec));
    const int asked = uikit::LastQuestion().count;
    Run([&](CSetup* sheet) {
      // Qt runs a shortcut only in the active window, so the test waits for activation before it
      // presses Alt+R.
      sheet->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(sheet));
      SwitchTab(sheet, 1);
      CSetupB* page = &sheet->actionsPage;
      auto* list = Control<QTreeWidget>(page, CSetupB::kIdList);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->topLevelItem(1)).center());
      list->setFocus();
      // The answer has to be in place before the key is pressed, because the question comes up
      // while the button's click is being handled.
      uikit::SetNextAnswer(uikit::kAnswerYes);
      QTest::keyClick(list, Qt::Key_R, Qt::AltModifier);
      // The button clicks itself a moment later.
      QTRY_COMPARE(uikit::LastQuestion().count, asked + 1);
      QCOMPARE(list->topLevelItemCount(), 1);
      sheet->reject();
    });
    // Removing clears inUse but keeps the record, so Find still returns it.
    QCOMPARE(Actions().Find(rec.id)->inUse, 0);
  }

  // Grid lines run between the rows and between the columns.
  void actionListHasGridLines() {
    // Compares single pixels of a picture of the list with its background colour. Widget
    // coordinates are used as image coordinates, which holds at a device pixel ratio of 1.
    Run([&](CSetup* sheet) {
      SwitchTab(sheet, 1);
      auto* list = Control<QTreeWidget>(&sheet->actionsPage, CSetupB::kIdList);
      QCOMPARE(list->topLevelItemCount(), 1);
      QImage shot = list->viewport()->grab().toImage();
      const QRgb base = list->palette().color(QPalette::Base).rgb();
      const QRect row = list->visualItemRect(list->topLevelItem(0));
      // The line is expected in the last pixel of the first column: with a width of 100 that is x
      // = 99.
      const int columnEdge = list->columnWidth(0) - 1;
      // Below the first row, where no row follows, and at the column border under the text.
      const QRgb underRow = shot.pixel(row.width() / 2, row.bottom());
      const QRgb atColumn = shot.pixel(columnEdge, row.center().y());
      QVERIFY2(underRow != base, "no line under the row");
      QVERIFY2(atColumn != base, "no line between the columns");
      // Just beside the column line and 4 pixels below the row the plain background must show, so
      // the differences found above are lines and not a filled area.
      QCOMPARE(shot.pixel(columnEdge - 3, row.bottom() + 4), base);
      sheet->reject();
    });
  }

  // The log file's "..." names a file that need not exist, through the real dialog: a new name
  // comes back with the log extension, an existing file without an overwrite question.
  void logChooserTakesANewOrExistingName_data() {
    // "fresh" has no extension and gets ".log" added; "old.log" comes back as typed.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("a new file") << "fresh"
                                << "fresh.log";
    QTest::newRow("an existing file") << "old.log"
                                      << "old.log";
  }
  void logChooserTakesANewOrExistingName() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Created empty and closed at once; it only has to exist, so that choosing it could raise an
    // overwrite question.
    QFile old(folder.filePath(QStringLiteral("old.log")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    settings_->Log = 1;
    settings_->LogType = 0;
    settings_->LogFile = folder.filePath(QStringLiteral("old.log")).toStdString();
    const int files = uikit::FileQuestionCount();
    bool overwriteAsked = false;
    Run([&](CSetup* sheet) {
      CSetupA* page = &sheet->messages;
      // A second script inside the running one: it serves the dialogs that the browse click opens,
      // and that click does not return before they are closed.
      ModalScript dialogs;
      dialogs
          .On<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            // This is the object name Qt gives the name field in its own file dialog; a native
            // dialog has no such child.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(typed);
            QTest::keyClick(name, Qt::Key_Return);
          })
          .On<QMessageBox>([&](QMessageBox* box) {
            overwriteAsked = true;
            box->reject();
          });
      QTest::mouseClick(Control<QPushButton>(page, CSetupA::kIdBrowseLog), Qt::LeftButton);
      QCOMPARE(Control<QLineEdit>(page, CSetupA::kIdLogFile)->text(), folder.filePath(chosen));
      // The one step left is the message box, which must not have come up; the file dialog's step
      // has been used.
      QCOMPARE(dialogs.Pending(), 1);
      sheet->reject();
    });
    QCOMPARE(uikit::FileQuestionCount(), files + 1);
    QVERIFY(uikit::LastFileChooser() == uikit::FileChooser::kSave);
    QVERIFY(!overwriteAsked);
    // Choosing a name must not create the file.
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("fresh.log"))));
  }

  // The list holds the default action and the extra one, so Yes leaves 1 row and No leaves 2.
  void removeAsksFirst_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rowsLeft");
    QTest::newRow("yes") << int(uikit::kAnswerYes) << 1;
    QTest::newRow("no") << int(uikit::kAnswerNo) << 2;
  }
  void removeAsksFirst() {
    QFETCH(int, answer);
    QFETCH(int, rowsLeft);
    ActionRecord rec{};
    fixedtext::Set(rec.description, "extra");
    QVERIFY(Actions().Add(rec));
    const int asked = uikit::LastQuestion().count;
    Run([=](CSetup* sheet) {
      SwitchTab(sheet, 1);
      CSetupB* page = &sheet->actionsPage;
      auto* list = Control<QTreeWidget>(page, CSetupB::kIdList);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->topLevelItem(1)).center());
      // Queued before the click, since the click does not return until the question is answered.
      uikit::SetNextAnswer(answer);
      QTest::mouseClick(Control<QPushButton>(page, CSetupB::kIdRemove), Qt::LeftButton);
      QCOMPARE(uikit::LastQuestion().count, asked + 1);
      QCOMPARE(uikit::LastQuestion().text, strings::Get(strings::kDeleteActionQuestion));
      QCOMPARE(uikit::LastQuestion().buttons, uikit::Buttons::kYesNo);
      // Both answers clear the tracked row; after No the action stays, but it must be clicked
      // again before it can be removed.
      QCOMPARE(page->TrackedRow(), -1);
      QVERIFY(!Control<QPushButton>(page, CSetupB::kIdRemove)->isEnabled());
      QCOMPARE(list->topLevelItemCount(), rowsLeft);
      QCOMPARE(list->topLevelItem(0)->text(0).isEmpty(), false);
      sheet->reject();
    });
    // One row left means the answer was Yes: the record is then marked unused. After No it is
    // still in use.
    QCOMPARE(Actions().Find(rec.id)->inUse, rowsLeft == 1 ? 0 : 1);
  }

  // The path has 5 + 260 + 4 = 269 characters against a limit of 255. It must be refused with a
  // message, both on leaving the page and on OK, and must stay whole in the field for the user to
  // shorten.
  void overLongPathIsRefusedNotCut() {
    settings_->Sound = 1;
    const QString path = QStringLiteral("/snd/") + QString(260, QLatin1Char('w')) + ".wav";
    const int asked = uikit::LastQuestion().count;
    const bool accepted = Run([&](CSetup* sheet) {
      CSetupA* page = &sheet->messages;
      // The next file question answers with this path without showing a dialog.
      uikit::SetNextFileName(path);
      QTest::mouseClick(Control<QPushButton>(page, CSetupA::kIdBrowseError), Qt::LeftButton);
      QCOMPARE(uikit::LastFileFilter(), strings::Get(strings::kSoundFilter));
      QCOMPARE(Control<QLineEdit>(page, CSetupA::kIdErrorSound)->text(), path);
      // The OK rule asks only whether a wave is named; the length is checked when the page's
      // values are taken over.
      QVERIFY(sheet->OkButton()->isEnabled());
      uikit::SetNextAnswer(uikit::kAnswerOk);
      // Leaving the page takes its values over, so the first message comes here and the sheet
      // stays on page 0. The OK click below brings the second one, hence asked + 2.
      SwitchTab(sheet, 2);
      QCOMPARE(sheet->GetActiveIndex(), 0);
      uikit::SetNextAnswer(uikit::kAnswerOk);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      QVERIFY(sheet->isVisible());
      QCOMPARE(uikit::LastQuestion().count, asked + 2);
      QCOMPARE(uikit::LastQuestion().text, CDataExchange::TooLongMessage(255));
      // Shortened by the user, it is taken.
      QLineEdit* edit = Control<QLineEdit>(page, CSetupA::kIdErrorSound);
      edit->setFocus();
      // Position 5 is just behind "/snd/", so the 20 deletions take only filler letters: 269 - 20
      // = 249, which is within the limit.
      edit->setCursorPosition(5);
      for (int i = 0; i < 20; ++i) QTest::keyClick(edit, Qt::Key_Delete);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(accepted);
    QCOMPARE(settings_->Error.size(), size_t(249));
  }
};

// SetupTest is a Q_OBJECT class declared in a source file, so its moc output has to be included at
// the end of this same file.
QTEST_MAIN(SetupTest)
#include "SetupTest.moc"
