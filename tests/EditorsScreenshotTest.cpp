// Pictures of the editing dialogs for people to look at: the first page of the share sheet and
// of the preferences sheet, and both steps of the action wizard, grabbed on the offscreen
// platform into PNG files in the test's working folder (the build's tests folder).

#include <QLineEdit>
#include <QTest>
#include <memory>

#include "ModalScript.h"
#include "TrayFixture.h"
#include "ui/preferences/PreferencesSheet.h"
#include "ui/sharesheet/ShareSheet.h"
#include "ui/wizard/ActionWizard.h"
#include "ui/wizard/DescriptionStep.h"
#include "ui/wizard/ProgramStep.h"

namespace {

bool Save(QWidget* widget, const QString& name) {
  return widget->grab().save(name, "PNG");
}

}  // namespace

class EditorsScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void sheetsFirstPages() {
    traytest::ShareWorld world;
    QVERIFY(world.Start());
    ShareRecord rec{};
    QVERIFY(world.list->GetShare(1, &rec));
    CShare share(QStringLiteral("Edit share"), nullptr, *world.list);
    share.LoadRecord(rec);
    share.show();
    QVERIFY(QTest::qWaitForWindowExposed(&share));
    QVERIFY(Save(&share, QStringLiteral("editors-share-sheet.png")));
    share.reject();

    CSetup setup(QStringLiteral("Preferences"), nullptr, world.list->Actions());
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    QVERIFY(Save(&setup, QStringLiteral("editors-preferences-sheet.png")));
    setup.reject();
  }

  void wizardSteps() {
    bool saved = true;
    ModalScript script;
    script
        .On<CActionWizardA>([&](CActionWizardA* a) {
          QTest::keyClicks(uikit::FindControl<QLineEdit>(a, CActionWizardA::kIdDescription),
                           QStringLiteral("Tell the admin"));
          saved = saved && Save(a, QStringLiteral("editors-action-wizard-1.png"));
          QTest::keyClick(a, Qt::Key_Return);
        })
        .On<CActionWizardB>([&](CActionWizardB* b) {
          QTest::keyClicks(uikit::FindControl<QLineEdit>(b, CActionWizardB::kIdProgram),
                           QStringLiteral("/usr/bin/logger"));
          QTest::keyClicks(uikit::FindControl<QLineEdit>(b, CActionWizardB::kIdParameters),
                           QStringLiteral("Drive %DRIVE% %OPERATION% %STATUS%"));
          saved = saved && Save(b, QStringLiteral("editors-action-wizard-2.png"));
          b->reject();
        });
    ActionWizardResult result;
    QVERIFY(!RunActionWizard(nullptr, &result));
    QCOMPARE(script.Pending(), 0);
    QVERIFY(saved);
  }
};

QTEST_MAIN(EditorsScreenshotTest)
#include "EditorsScreenshotTest.moc"
