// The drive operation popup: its steps in order with disconnect at 2 and connect at 4, the
// status lines and icons, and that it closes by itself.

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <vector>

#include "TrayFixture.h"
#include "ui/DriveOpDlg.h"
#include "ui/UiKit.h"

using traytest::ShareWorld;

class DriveOpDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(!uikit::ResourcePixmap(uikit::kIconQuery).isNull()); }

  void stepsInOrderAndSelfClosing_data() {
    QTest::addColumn<bool>("connectedBefore");
    QTest::newRow("connected drive") << true;
    QTest::newRow("drive not connected") << false;
  }
  void stepsInOrderAndSelfClosing() {
    QFETCH(bool, connectedBefore);
    ShareWorld world(3);
    QVERIFY(world.Start());
    const int shareId = world.list->Ids().back();  // F:, on \\nasA\data
    if (!connectedBefore) QVERIFY(world.list->DisconnectDrive(shareId));
    QCOMPARE(world.list->IsConnected(shareId) != 0, connectedBefore);

    CDriveOpDlg popup(*world.list);
    popup.SetShare(shareId, 'F');
    auto* text = uikit::FindControl<QLabel>(&popup, CDriveOpDlg::kIdText);
    QVERIFY(text != nullptr);
    QVERIFY(uikit::FindControl<QLabel>(&popup, CDriveOpDlg::kIdIcon) != nullptr);
    QVERIFY(text->text().isEmpty());  // until first shown
    QCOMPARE(popup.IconId(), int(uikit::kIconQuery));

    struct Seen {
      int step;
      QString text;
      int icon;
      bool connected;
      qint64 ms;
    };
    std::vector<Seen> seen;
    QElapsedTimer clock;
    clock.start();
    connect(&popup, &CDriveOpDlg::StepDone, this, [&](int step) {
      seen.push_back({step, text->text(), popup.IconId(), world.list->IsConnected(shareId) != 0,
                      clock.elapsed()});
    });
    QTimer::singleShot(5000, &popup, [&] { popup.done(-1); });  // a hang fails, not blocks
    const int result = popup.exec();
    QCOMPARE(result, int(QDialog::Accepted));

    QCOMPARE(int(seen.size()), 7);
    for (int i = 0; i < 7; ++i) QCOMPARE(seen[i].step, i);
    QCOMPARE(seen[0].text, QStringLiteral("Detect status of drive F:..."));
    QCOMPARE(seen[0].icon, int(uikit::kIconQuery));
    QCOMPARE(seen[1].text, QStringLiteral("Disconnect drive F:..."));
    QCOMPARE(seen[1].icon, int(uikit::kIconFailure));
    QCOMPARE(seen[1].connected, connectedBefore);  // nothing done before step 2
    QVERIFY(!seen[2].connected);
    QVERIFY(!seen[3].connected);
    QCOMPARE(seen[3].text, QStringLiteral("Connect drive F:..."));
    QCOMPARE(seen[3].icon, int(uikit::kIconSuccess));
    QVERIFY(seen[4].connected);
    QVERIFY(world.list->IsConnected(shareId));
    // About 300 ms apart: the whole walk takes at least six gaps.
    QVERIFY2(seen[6].ms >= 6 * CDriveOpDlg::kStepMs - 50, qPrintable(QString::number(seen[6].ms)));
    QVERIFY(!popup.isVisible());
    QTest::qWait(2 * CDriveOpDlg::kStepMs);
    QCOMPARE(int(seen.size()), 7);  // nothing runs after the last step
  }

  void unreachableTargetStillCloses() {
    ShareWorld world(3);
    QVERIFY(world.Start());
    const int shareId = world.list->Ids().front();  // H:, its host down
    CDriveOpDlg popup(*world.list);
    popup.SetShare(shareId, 'H');
    QTimer::singleShot(5000, &popup, [&] { popup.done(-1); });
    QCOMPARE(popup.exec(), int(QDialog::Accepted));
    QCOMPARE(popup.StepCounter(), 7);
    QVERIFY(!world.list->IsConnected(shareId));
  }

  // The disconnect waits behind a pass that waits for a silent server: the popup goes on painting
  // and handling its events, and walks on once the server answers.
  void silentServerHoldsTheStepNotThePopup() {
    ShareWorld world(3);
    QVERIFY(world.Start());
    const int shareId = world.list->Ids().back();  // F:, on \\nasA\data
    QVERIFY(world.HoldNasAAndPass());
    CDriveOpDlg popup(*world.list);
    popup.SetShare(shareId, 'F');
    std::vector<int> steps;
    connect(&popup, &CDriveOpDlg::StepDone, this, [&](int step) { steps.push_back(step); });
    bool released = false;
    int paintedWhileWaiting = 0;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
      if (released || popup.StepCounter() != 2) return;
      // Step 2's disconnect is queued and waits: the popup's events still run.
      if (++paintedWhileWaiting < 5) return;
      released = true;
      QVERIFY(world.ReleaseNasA());
    });
    watch.start();
    QTimer::singleShot(10000, &popup, [&] { popup.done(-1); });  // a hang fails, not blocks
    QCOMPARE(popup.exec(), int(QDialog::Accepted));
    QVERIFY(released);
    QCOMPARE(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    QVERIFY(world.list->IsConnected(shareId));
  }

  void escapeDoesNotStopIt() {
    ShareWorld world(1);
    QVERIFY(world.Start());
    CDriveOpDlg popup(*world.list);
    popup.SetShare(world.list->Ids().front(), 'F');
    QTimer::singleShot(100, &popup, [&] { QTest::keyClick(&popup, Qt::Key_Escape); });
    QTimer::singleShot(5000, &popup, [&] { popup.done(-1); });
    QCOMPARE(popup.exec(), int(QDialog::Accepted));
    QCOMPARE(popup.StepCounter(), 7);
  }
};

QTEST_MAIN(DriveOpDlgTest)
#include "DriveOpDlgTest.moc"
