// The label control's font calls keeping each other, its link mode, and the about box using it.

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

#include "ui/AboutDlg.h"
#include "ui/LinkLabel.h"
#include "ui/UiKit.h"

// Exercises the label first by itself, then inside a shown about box. The font test runs once per
// data row, replaying a small string of calls on a fresh label and comparing the resulting font.
// The about box test routes https addresses to this object, so a click on the link ends up in a
// list that the test compares instead of in a browser.
class LinkLabelTest : public QObject {
  Q_OBJECT

 public slots:
  // Qt finds this slot by its name at run time, so a rename must also change the string given to
  // setUrlHandler. Being public keeps it from being run as a test, as Qt Test runs only private
  // slots.
  void Opened(const QUrl& url) { opened_ << url.toString(); }

 private:
  QStringList opened_;

 private slots:
  void fontCallsKeepEachOther_data() {
    QTest::addColumn<QString>("calls");  // s<n> size, b/B bold off/on, u/U underline off/on
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::newRow("size then bold") << "s24 B" << 24 << true << false;
    QTest::newRow("size, bold, underline") << "s24 B U" << 24 << true << true;
    QTest::newRow("underline then size") << "U s18" << 18 << false << true;
    QTest::newRow("bold off keeps size and underline") << "s18 U B b" << 18 << false << true;
  }
  void fontCallsKeepEachOther() {
    QFETCH(QString, calls);
    QFETCH(int, size);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    CLinkLabel label(QStringLiteral("Heading"));
    // Calls apply from left to right: "s18 U B b" sets 18 pixels, underlines, turns bold on and
    // off again, and must end as 18, not bold, underlined.
    for (const QString& call : calls.split(' ')) {
      if (call.startsWith('s')) label.SetFontSize(call.mid(1).toInt());
      if (call == "B" || call == "b") label.SetFontBold(call == "B");
      if (call == "U" || call == "u") label.SetFontUnderline(call == "U");
    }
    QCOMPARE(label.font().pixelSize(), size);
    QCOMPARE(label.font().bold(), bold);
    QCOMPARE(label.font().underline(), underline);
  }

  void linkMode() {
    CLinkLabel label(QStringLiteral("https://link.test/page"));
    QVERIFY(label.testAttribute(Qt::WA_TransparentForMouseEvents));
    label.SetLinkCursor(uikit::HandCursor());
    QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);  // no link yet: the ordinary cursor
    label.SetLink(true);
    QVERIFY(!label.testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(label.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(label.cursor().hotSpot(), QPoint(6, 0));
  }

  void aboutBox() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Opened");
    opened_.clear();
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.windowTitle(), QStringLiteral("\u00dcber"));
    auto* title = uikit::FindControl<CLinkLabel>(&about, CAboutDlg::kIdTitle);
    auto* link = uikit::FindControl<CLinkLabel>(&about, CAboutDlg::kIdLink);
    QVERIFY(title && link);
    QCOMPARE(title->text(), QStringLiteral("ORBELIN"));
    QCOMPARE(title->font().pixelSize(), 24);
    QVERIFY(title->font().bold());
    QCOMPARE(link->TextColor(), QColor(0, 0, 255));
    QVERIFY(link->font().underline());
    QCOMPARE(link->text(), CAboutDlg::MakerUrl());
    bool versionShown = false;
    // The prefix includes the line break, so a longer number such as 1.021 would not match, while
    // the text after it stays free.
    for (QLabel* l : about.findChildren<QLabel*>()) {
      if (l->text().startsWith(QStringLiteral("Version 1.02\n"))) versionShown = true;
    }
    QVERIFY(versionShown);

    QTest::mouseClick(title, Qt::LeftButton);
    QVERIFY(opened_.isEmpty());
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    // Comparing the whole list also proves that one click opens the address exactly once.
    QCOMPARE(opened_, QStringList{CAboutDlg::MakerUrl()});
    QVERIFY(about.isVisible());  // the link leaves the box open

    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(!about.isVisible());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }
};

QTEST_MAIN(LinkLabelTest)
#include "LinkLabelTest.moc"
