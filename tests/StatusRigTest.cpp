// The status dialog on a real X server against the real SMB rig, with both watched drives' servers
// silent: their SMB port drops every packet (connections in place too) while the hosts still
// answer the probe, the case in which every server call waits for its own time-out. Rows can be
// selected, the share sheet opens and closes, a manual failover is queued and completes, and the
// user-interface thread never stalls for long meanwhile. Run inside the rig and Xvfb:
// tests/env/with-smb.sh 127.0.0.26 127.0.0.27 xvfb-run -a StatusRigTest; skipped elsewhere.

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "ModalScript.h"
#include "TrayFixture.h"
#include "app/StallTrace.h"
#include "core/ShareList.h"
#include "platform/CredentialStore.h"
#include "platform/FixedText.h"
#include "ui/StatusDlg.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/ShareSheet.h"

namespace {

QString Env(const char* name) {
  return qEnvironmentVariable(name);
}

bool Rig(const QString& verb, const QString& address) {
  return QProcess::execute(Env("ORBELIN_RIG_SCRIPT"), {verb, address}) == 0;
}

ShareRecord Share(int letter, const QString& host, const QString& failoverHost,
                  const QString& share) {
  ShareRecord r{};
  r.driveLetter = letter;
  r.autostart = 1;
  r.reconnect = 1;
  r.messages = 1;
  r.failoverEnabled = 1;
  r.checkSpace = 1;  // every pass notifies the open dialog
  fixedtext::Set(r.primary.host, host.toStdString());
  fixedtext::Set(r.primary.directory, share.toStdString());
  fixedtext::Set(r.failover.host, failoverHost.toStdString());
  fixedtext::Set(r.failover.directory, share.toStdString());
  return r;
}

// A stall this long would be a freeze, whatever the machine's load: before the monitors published
// their state, opening this dialog here waited for the servers' calls for seconds.
constexpr int kFreezeMs = 2000;

}  // namespace

class StatusRigTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir data_;
  traytest::CodeLog log_;
  platform::MemoryCredentialStore store_;
  std::unique_ptr<CShareList> list_;
  QString a_, b_, guest_;
  bool blocked_ = false;

  void Unblock() {
    if (!blocked_) return;
    Rig(QStringLiteral("unblock-smb"), a_);
    Rig(QStringLiteral("unblock-smb"), b_);
    blocked_ = false;
  }

 private slots:
  void initTestCase() {
    a_ = Env("ORBELIN_SMB_ADDR_A");
    b_ = Env("ORBELIN_SMB_ADDR_B");
    if (a_.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
      QSKIP("needs the SMB rig and an X server (tests/env/with-smb.sh ... xvfb-run ...)");
    }
    guest_ = Env("ORBELIN_SMB_GUEST_SHARE");
    const QString drives = Env("ORBELIN_DRIVE_ROOT");
    ShareListParts parts;
    parts.systemLog = &log_;
    parts.store = &store_;
    list_ = std::make_unique<CShareList>(platform::MakeSystemDriveEnv(drives.toStdString()), parts);
    list_->EventLog().Open(1, 1, "");
    list_->SetThreadMode(1);
    QVERIFY(list_->Load(data_.path().toStdString()));
    list_->Actions().Load(data_.path().toStdString());
    list_->ApplySettings(2, 0, "", "", "");
    ShareRecord f = Share('F', a_, b_, guest_);
    ShareRecord g = Share('G', b_, a_, guest_);
    QVERIFY(list_->StoreShare(f));
    QVERIFY(list_->StoreShare(g));
    const auto boundTo = [&](char letter, const QString& host) {
      return QFileInfo(drives + "/" + letter).symLinkTarget().contains("server=" + host + ",");
    };
    QTRY_VERIFY_WITH_TIMEOUT(boundTo('F', a_) && boundTo('G', b_), 30000);
    QVERIFY(Rig(QStringLiteral("block-smb"), a_));
    QVERIFY(Rig(QStringLiteral("block-smb"), b_));
    blocked_ = true;
    // The monitors' next passes (2 s apart) run into the silent servers.
    QTest::qWait(3000);
  }

  void cleanupTestCase() {
    // The servers answer again before the monitors stop, so the end waits for nobody.
    Unblock();
    list_.reset();
  }

  void rowsSheetAndFailoverWhileTheServersAreSilent() {
    CStallTrace trace(
        [](const CStallTrace::Stall& s) { qInfo("ui-stall %d ms %s", s.ms, qPrintable(s.what)); });
    trace.Start();
    CStatusDlg dialog(*list_, 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* tree = uikit::FindControl<QTreeWidget>(&dialog, CStatusDlg::kIdList);
    const auto button = [&](int id) { return uikit::FindControl<QPushButton>(&dialog, id); };
    const auto clickRow = [&](int row) {
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                        tree->visualItemRect(tree->topLevelItem(row)).center());
    };
    QCOMPARE(tree->topLevelItemCount(), 2);  // G, then F

    for (int row : {0, 1, 0}) {
      clickRow(row);
      QCOMPARE(dialog.SelectedRow(), row);
      QVERIFY(button(CStatusDlg::kIdConnect)->isEnabled());
    }

    // The share sheet of the selected share opens, and closes again.
    ModalScript edit;
    edit.On<CShare>([](CShare* sheet) {
      QVERIFY(sheet->isVisible());
      sheet->reject();
    });
    QTest::mouseClick(button(CStatusDlg::kIdAdd), Qt::LeftButton);
    QCOMPARE(edit.Pending(), 0);
    QCOMPARE(dialog.SelectedRow(), -1);
    // Without a window manager the dialog is not made active again by itself.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // F fails over by hand to G's server, as silent as its own: the row is busy until it ends.
    QSignalSpy ended(&dialog, &CStatusDlg::OperationEnded);
    clickRow(1);
    QCOMPARE(tree->topLevelItem(1)->text(1), QStringLiteral("F:"));
    QTest::mouseClick(button(CStatusDlg::kIdFailover), Qt::LeftButton);
    QVERIFY(tree->topLevelItem(1)->data(0, CStatusDlg::kBusyRole).toBool());
    QVERIFY(dialog.grab().save(QStringLiteral(ORBELIN_SHOT_DIR "/status-rig-busy-row.png")));
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
    QVERIFY(!tree->topLevelItem(1)->data(0, CStatusDlg::kBusyRole).toBool());
    QCOMPARE(tree->topLevelItem(1)->text(2), QStringLiteral("\\\\%1\\%2").arg(b_, guest_));
    const std::vector<int> codes = log_.Codes();
    QVERIFY(std::find(codes.begin(), codes.end(), 101) != codes.end());
    QVERIFY(dialog.grab().save(QStringLiteral(ORBELIN_SHOT_DIR "/status-rig-after-failover.png")));

    QTest::mouseClick(button(CStatusDlg::kIdExit), Qt::LeftButton);
    trace.Stop();
    const CStallTrace::Stall longest = trace.Longest();
    qInfo("longest stall of the user-interface thread: %d ms (%s)", longest.ms,
          qPrintable(longest.what));
    QVERIFY2(longest.ms < kFreezeMs, qPrintable(longest.what));
  }
};

QTEST_MAIN(StatusRigTest)
#include "StatusRigTest.moc"
