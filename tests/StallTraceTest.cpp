// The stall trace of the user-interface thread: a handler that holds the event loop is reported
// with how long the loop was late and what held it; the switch is ORBELIN_TRACE_UI=1 only.

#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <vector>

#include "app/StallTrace.h"

class StallTraceTest : public QObject {
  Q_OBJECT

 private slots:
  void aHandlerThatHoldsTheLoopIsReportedWithWhatRan() {
    std::vector<CStallTrace::Stall> stalls;
    CStallTrace trace([&](const CStallTrace::Stall& s) { stalls.push_back(s); });
    QWidget window;
    auto* slow = new QPushButton(QStringLiteral("&Slow"), &window);
    connect(slow, &QPushButton::clicked, this, [] { QThread::msleep(150); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    trace.Start();
    QTest::qWait(50);
    QTest::mouseClick(slow, Qt::LeftButton);
    QTest::qWait(50);
    trace.Stop();
    QVERIFY(!stalls.empty());
    const CStallTrace::Stall& held = stalls.back();
    // The loop was late by the handler's time at least, less one tick of the timer.
    QVERIFY2(held.ms >= 150 - CStallTrace::kTickMs, qPrintable(QString::number(held.ms)));
    QVERIFY2(held.what.contains(QStringLiteral("QPushButton \"Slow\"")), qPrintable(held.what));
    QVERIFY2(held.what.contains(QStringLiteral("MouseButtonRelease")), qPrintable(held.what));
    QCOMPARE(trace.Longest().ms, held.ms);
    QCOMPARE(trace.Longest().what, held.what);
  }

  void onlyTheValueOneSwitchesItOn_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("unset") << QByteArray() << false;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
  }
  void onlyTheValueOneSwitchesItOn() {
    QFETCH(QByteArray, value);
    QFETCH(bool, enabled);
    if (value.isNull()) {
      qunsetenv("ORBELIN_TRACE_UI");
    } else {
      qputenv("ORBELIN_TRACE_UI", value);
    }
    QCOMPARE(CStallTrace::Enabled(), enabled);
    qunsetenv("ORBELIN_TRACE_UI");
  }
};

QTEST_MAIN(StallTraceTest)
#include "StallTraceTest.moc"
