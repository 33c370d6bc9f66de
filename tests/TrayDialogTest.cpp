// The tray icon while a dialog runs, in a real notification area (Xvfb + trayer) against the real
// SMB rig: with the status window open a right click on the icon still opens its menu (every
// entry greyed but Status), a double click and the menu's Status each bring the status window
// back in front of a window that covered it, and a share added through the open window's sheet,
// and one added through the session bus, get live rows (lamp and free space follow the drive
// without the list being filled again). Pictures of each land in the build folder
// (orbelin-tray-*.png). Run inside tests/env/with-smb.sh and tests/env/with-xvfb-tray.sh; skipped
// without them.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "ModalScript.h"
#include "app/BusInterface.h"
#include "app/BusService.h"
#include "app/MainFrame.h"
#include "core/ShareFile.h"
#include "core/ShareRecord.h"
#include "platform/FixedText.h"
#include "shell/StartUp.h"
#include "ui/StatusDlg.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/ShareSheet.h"

namespace {

QString Env(const char* name) {
  return qEnvironmentVariable(name);
}

bool Run(const QString& program, const QStringList& arguments) {
  return QProcess::execute(program, arguments) == 0;
}

bool Shot(const QString& name) {
  return Run(QStringLiteral("import"),
             {"-window", "root", QStringLiteral(ORBELIN_SHOT_DIR "/") + name});
}

// The X server's top-level windows, the top-most first.
QStringList Stacking() {
  QProcess xwininfo;
  xwininfo.start(QStringLiteral("xwininfo"), {"-root", "-children"});
  xwininfo.waitForFinished();
  QStringList ids;
  for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n')) {
    const QByteArray word = line.trimmed().split(' ').value(0);
    if (word.startsWith("0x")) ids << QString::number(word.mid(2).toULongLong(nullptr, 16));
  }
  return ids;
}

// The id of the top-level window with that title, or empty.
QString WindowNamed(const QString& title) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), {"search", "--name", title});
  xdotool.waitForFinished();
  const QString id = QString::fromLatin1(xdotool.readAllStandardOutput()).split('\n').value(0);
  // xdotool may name the window inside the top-level one; the top-level one is in the stacking.
  return Stacking().contains(id) ? id : QString();
}

// Whether window a lies above window b.
bool Above(const QString& a, const QString& b) {
  const QStringList order = Stacking();
  return order.contains(a) && order.contains(b) && order.indexOf(a) < order.indexOf(b);
}

QTreeWidgetItem* RowOf(QTreeWidget* tree, const QString& drive) {
  for (int row = 0; row < tree->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = tree->topLevelItem(row);
    if (item->text(1) == drive) return item;
  }
  return nullptr;
}

int LampOf(QTreeWidget* tree, const QString& drive) {
  QTreeWidgetItem* item = RowOf(tree, drive);
  return item == nullptr ? -1 : item->data(0, CStatusDlg::kLampRole).toInt();
}

// The row's free megabytes, or -1 while the cell holds no number.
long long FreeOf(QTreeWidget* tree, const QString& drive) {
  QTreeWidgetItem* item = RowOf(tree, drive);
  bool number = false;
  const long long free = item == nullptr ? -1 : item->text(4).trimmed().toLongLong(&number);
  return number ? free : -1;
}

}  // namespace

class TrayDialogTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  std::unique_ptr<ProgramObjects> program_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<CBusService> bus_;
  QPoint icon_;

  // Opens the icon's menu with a right click and hands it, once shown, to `seen`, which closes
  // it or chooses an entry.
  bool WithIconMenu(const std::function<void(QMenu*)>& seen) {
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || done) return;
      done = true;
      QTest::qWait(300);  // painted
      seen(menu);
    });
    poll.start();
    if (!ClickIcon(3, 1)) return false;
    return QTest::qWaitFor([&] { return done; }, 10000);
  }

  bool ClickIcon(int button, int times) {
    return Run(QStringLiteral("xdotool"),
               {"mousemove", QString::number(icon_.x()), QString::number(icon_.y()), "click",
                "--repeat", QString::number(times), "--delay", "80", QString::number(button)});
  }

 private slots:
  void initTestCase() {
    if (Env("DISPLAY").isEmpty() || Env("ORBELIN_SMB_ADDR_A").isEmpty()) {
      QSKIP("needs a tray and the SMB rig (with-smb.sh and with-xvfb-tray.sh)");
    }
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", config_.filePath(QStringLiteral("data")).toUtf8());
    // One share on the rig's guest share, connected at start.
    const QString data = config_.filePath(QStringLiteral("data/orbelin"));
    QVERIFY(QDir().mkpath(data));
    ShareRecord f{};
    f.shareId = 1;
    f.driveLetter = 'F';
    f.autostart = 1;
    f.reconnect = 1;
    fixedtext::Set(f.primary.host, Env("ORBELIN_SMB_ADDR_A").toStdString());
    fixedtext::Set(f.primary.directory, Env("ORBELIN_SMB_GUEST_SHARE").toStdString());
    QVERIFY(sharefile::Save(sharefile::PathIn(data.toStdString()), {f}));

    program_ = std::make_unique<ProgramObjects>();
    frame_ = std::make_unique<CMainFrame>(*program_);
    QVERIFY(frame_->Create());
    QVERIFY(frame_->Tray().Icon() != nullptr);
    StartMonitoring(*program_);
    // The session-bus interface, as the program runs it: a share added through it reaches the
    // open window.
    bus_ = std::make_unique<CBusService>(
        *program_, [this] { return frame_->ShowStatusWindow(); },
        [this] { frame_->OnSharesChanged(); });
    QVERIFY(bus_->Start());
    // The icon docks in trayer at the top right.
    QTRY_VERIFY_WITH_TIMEOUT(frame_->Tray().Icon()->geometry().x() > 0, 10000);
    icon_ = frame_->Tray().Icon()->geometry().center();
  }

  void cleanupTestCase() {
    if (bus_) bus_->Stop();
    bus_.reset();
    if (program_) EndMonitoring(*program_);
    frame_.reset();
    program_.reset();
  }

  void iconStaysLiveWhileStatusIsOpen() {
    QStringList menuSeen;
    bool raised = false, raisedByMenu = false, coveredFirst = false, liveRow = false;
    bool busLiveRow = false;
    int addedLamp = -1, busLamp = -1;
    long long addedFree = -1, busFree = -1;
    ModalScript script;
    script.On<CStatusDlg>([&](CStatusDlg* status) {
      // A check that fails here returns at once: the window closes all the same, so the test
      // reports the failure instead of waiting for its timeout.
      struct CloseAtEnd {
        CStatusDlg* dialog;
        ~CloseAtEnd() { QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection); }
      } closeAtEnd{status};
      auto* tree = uikit::FindControl<QTreeWidget>(status, CStatusDlg::kIdList);
      // F: binds to the real share and its row says so.
      QTRY_COMPARE_WITH_TIMEOUT(LampOf(tree, QStringLiteral("F:")), 0, 15000);

      // The menu opens over the open window; what it offers is read while it shows.
      QVERIFY(WithIconMenu([&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
          if (!a->isSeparator())
            menuSeen << QStringLiteral("%1:%2").arg(a->text()).arg(a->isEnabled());
        }
        Shot(QStringLiteral("orbelin-tray-menu-while-status.png"));
        menu->close();
      }));

      // A window over the status window; a double click on the icon brings it back in front.
      const QString dialog = QString::number(status->winId());
      QProcess cover;
      cover.start(QStringLiteral("xmessage"),
                  {"-geometry", "780x560+0+30", "-title", "cover", "a window over the status"});
      QVERIFY(cover.waitForStarted());
      QString over;
      QTRY_VERIFY_WITH_TIMEOUT(!(over = WindowNamed(QStringLiteral("cover"))).isEmpty(), 10000);
      QTRY_VERIFY_WITH_TIMEOUT(Above(over, dialog), 10000);
      coveredFirst = true;
      Shot(QStringLiteral("orbelin-tray-status-covered.png"));
      const int raises = frame_->RaiseCount();
      QVERIFY(ClickIcon(1, 2));
      QTRY_VERIFY_WITH_TIMEOUT(frame_->RaiseCount() > raises, 10000);
      QTRY_VERIFY_WITH_TIMEOUT(Above(dialog, over), 10000);
      raised = true;
      QTest::qWait(300);
      Shot(QStringLiteral("orbelin-tray-status-raised.png"));

      // Covered again: the menu's Status, clicked, brings it back too.
      Run(QStringLiteral("xdotool"), {"windowraise", over});
      QTRY_VERIFY_WITH_TIMEOUT(Above(over, dialog), 10000);
      const int menuRaises = frame_->RaiseCount();
      QVERIFY(WithIconMenu([&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
          if (a->text() != QStringLiteral("Status")) continue;
          const QPoint at = menu->mapToGlobal(menu->actionGeometry(a).center());
          Run(QStringLiteral("xdotool"),
              {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        }
      }));
      QTRY_VERIFY_WITH_TIMEOUT(frame_->RaiseCount() > menuRaises, 10000);
      QTRY_VERIFY_WITH_TIMEOUT(Above(dialog, over), 10000);
      raisedByMenu = true;
      cover.kill();
      cover.waitForFinished();

      // A share added through the open window: its row follows its drive at once.
      ModalScript add;
      add.On<CShare>([&](CShare* sheet) {
        const std::pair<int, QString> fields[] = {
            {CShareA::kIdHost, Env("ORBELIN_SMB_ADDR_B")},
            {CShareA::kIdDirectory, Env("ORBELIN_SMB_GUEST_SHARE")}};
        for (const auto& [id, text] : fields) {
          auto* edit = uikit::FindControl<QLineEdit>(&sheet->share, id);
          edit->setFocus();
          QTest::keyClicks(edit, text);
        }
        QVERIFY(sheet->SetActivePage(3));
        for (int id : {int(CShareD::kIdAutostart), int(CShareD::kIdCheckSpace)}) {
          QTest::mouseClick(uikit::FindControl<QCheckBox>(&sheet->additional, id), Qt::LeftButton);
        }
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      });
      QTest::mouseClick(uikit::FindControl<QPushButton>(status, CStatusDlg::kIdAdd),
                        Qt::LeftButton);
      QCOMPARE(add.Pending(), 0);
      QCOMPARE(tree->topLevelItemCount(), 2);
      // The new share's letter is the first free one.
      QString added;
      for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        if (tree->topLevelItem(row)->text(1) != QStringLiteral("F:")) {
          added = tree->topLevelItem(row)->text(1);
        }
      }
      QVERIFY(!added.isEmpty());
      const int refills = status->RefillCount();
      QTRY_COMPARE_WITH_TIMEOUT(LampOf(tree, added), 0, 15000);
      QTRY_VERIFY_WITH_TIMEOUT(FreeOf(tree, added) > 0, 15000);
      addedLamp = LampOf(tree, added);
      addedFree = FreeOf(tree, added);
      liveRow = status->RefillCount() == refills;

      // A share added through the session bus: listed at once, then live like the other.
      QDBusMessage call = QDBusMessage::createMethodCall(
          QString::fromLatin1(bus::kService), QString::fromLatin1(bus::kPath),
          QString::fromLatin1(bus::kInterface), QStringLiteral("AddShare"));
      call << QStringLiteral("K")
           << QStringLiteral("//%1/%2").arg(Env("ORBELIN_SMB_ADDR_B"),
                                            Env("ORBELIN_SMB_GUEST_SHARE"))
           << QVariantMap{{QStringLiteral("autostart"), true}, {QStringLiteral("space-check"), 5}};
      // From a connection of its own, as a command would call: this thread answers it, so the
      // call must not wait for its answer.
      QDBusConnection caller =
          QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
      QVERIFY(caller.isConnected());
      const QDBusPendingCall pending = caller.asyncCall(call);
      QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 20000);
      QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
      QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
      QTRY_VERIFY_WITH_TIMEOUT(RowOf(tree, QStringLiteral("K:")) != nullptr, 10000);
      const int busRefills = status->RefillCount();
      QTRY_COMPARE_WITH_TIMEOUT(LampOf(tree, QStringLiteral("K:")), 0, 15000);
      QTRY_VERIFY_WITH_TIMEOUT(FreeOf(tree, QStringLiteral("K:")) > 0, 15000);
      busLamp = LampOf(tree, QStringLiteral("K:"));
      busFree = FreeOf(tree, QStringLiteral("K:"));
      busLiveRow = status->RefillCount() == busRefills;
      QTest::qWait(300);
      Shot(QStringLiteral("orbelin-tray-status-added-share-live.png"));
      QTest::mouseClick(uikit::FindControl<QPushButton>(status, CStatusDlg::kIdExit),
                        Qt::LeftButton);
    });
    QVERIFY(ClickIcon(1, 2));
    // The double click opens the status window; the script runs in it and closes it.
    QTRY_COMPARE_WITH_TIMEOUT(script.Pending(), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(frame_->Ready(), 60000);
    QCOMPARE(menuSeen,
             QStringList({"About...:0", "Status:1", "Preferences:0", "NAS Shutdown:0", "Exit:0"}));
    QVERIFY(coveredFirst);
    QVERIFY(raised);
    QVERIFY(raisedByMenu);
    QCOMPARE(addedLamp, 0);
    QVERIFY2(addedFree > 0, "the added share's row shows no free space");
    QVERIFY2(liveRow, "the added share's row changed only through a rebuild");
    QCOMPARE(busLamp, 0);
    QVERIFY2(busFree > 0, "the share added through the bus shows no free space");
    QVERIFY2(busLiveRow, "the share added through the bus changed only through a rebuild");
  }
};

QTEST_MAIN(TrayDialogTest)
#include "TrayDialogTest.moc"
