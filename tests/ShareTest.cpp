// The share sheet and the share editing procedure over a share list whose shares a fake network
// drives (TrayFixture.h: F on nasA with failover nasB, G failed over to a local folder, H on a
// host that is down): the OK button's rules, the pages' control rules, the test buttons, the
// drive combo, the transfer between record and pages, the rebind popup, and the actions offered;
// the reason of the last test beside its button and the local failover folder's chooser.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "DialogInput.h"
#include "ModalScript.h"
#include "TrayFixture.h"
#include "platform/FixedText.h"
#include "ui/DriveOpDlg.h"
#include "ui/Strings.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/EditShare.h"
#include "ui/sharesheet/ShareSheet.h"

using traytest::ShareWorld;

namespace {

// Tests the share sheet in two ways over a fresh ShareWorld, whose share list talks to a simulated
// network. Open shows a CShare by itself, so that a test can set fields, switch tabs and watch OK,
// the test button and the reason line change. The tests of storing call EditShare instead, which
// runs the sheet modally; a ModalScript queued beforehand does the typing and clicking, and the
// record is read back from the list afterwards. Test results and saves come from other threads, so
// they are waited for with QTRY macros and not read at once.
constexpr int kIdF = 1;  // the fixture's shares get identifiers in order: F 1, G 2, H 3
constexpr int kIdG = 2;

using dialoginput::Choose;
using dialoginput::Control;
using dialoginput::SetText;
using dialoginput::SwitchTab;
QStringList Entries(QComboBox* combo) {
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

}  // namespace

class ShareTest : public QObject {
  Q_OBJECT

 private:
  // The sheet refers to the share list inside the world, so the world has to outlive it. cleanup
  // resets them in that order, and their order here gives the same on destruction.
  std::unique_ptr<ShareWorld> world_;
  std::unique_ptr<CShare> sheet_;

  CShareList& List() { return *world_->list; }
  // Hands out a copy. Changing it does not touch the list until it goes through StoreShare, as
  // Update does.
  ShareRecord Record(int id) {
    ShareRecord rec{};
    List().GetShare(id, &rec);
    return rec;
  }
  void Update(int id, const std::function<void(ShareRecord&)>& change) {
    ShareRecord rec = Record(id);
    change(rec);
    // In a helper a failing QVERIFY returns from the helper alone; the calling test is marked as
    // failed but runs on.
    QVERIFY(List().StoreShare(rec));
    QVERIFY(List().Save());
  }
  // The sheet shown without the procedure, for the rules of its pages.
  void Open(int shareId) {
    // Identifier 0 stands for a new share: no record is loaded and add mode is on. For an existing
    // share the record goes in before the sheet is shown, so the pages appear with its values.
    sheet_ = std::make_unique<CShare>(QStringLiteral("sheet"), nullptr, List());
    if (shareId != 0) sheet_->LoadRecord(Record(shareId));
    sheet_->SetAddMode(shareId == 0 ? 1 : 0);
    sheet_->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
  }
  bool OkEnabled() { return sheet_->OkButton()->isEnabled(); }

 private slots:
  void init() {
    // A new world for each test, so shares, held calls and stored records of one test cannot reach
    // the next.
    world_ = std::make_unique<ShareWorld>();
    QVERIFY(world_->Start());
  }
  void cleanup() {
    sheet_.reset();
    world_.reset();
  }

  void okDisabledAtFirstShowEnabledAfterTabSwitch_data() {
    QTest::addColumn<int>("shareId");
    QTest::addColumn<bool>("afterSwitch");
    QTest::newRow("complete existing share") << kIdF << true;
    QTest::newRow("new share without host") << 0 << false;
  }
  void okDisabledAtFirstShowEnabledAfterTabSwitch() {
    QFETCH(int, shareId);
    QFETCH(bool, afterSwitch);
    Open(shareId);
    QCOMPARE(sheet_->GetActiveIndex(), 0);
    QCOMPARE(sheet_->OkButton()->text(), strings::Get(strings::kActivate));
    // OK is off at first show even for a record that is complete. It is worked out again on a tab
    // switch or a field change, which is why the other tests switch tabs or type before they
    // expect it enabled.
    QVERIFY(!OkEnabled());
    // The pages are already created although one alone has been shown, so a page can be read or
    // filled without visiting it first.
    for (int page = 0; page < sheet_->PageCount(); ++page)
      QVERIFY(sheet_->GetPage(page)->IsCreated());
    // Nothing is edited here; the switch alone brings OK up to date. The share with a host gets it
    // enabled, the new share stays without.
    SwitchTab(sheet_.get(), 3);
    QCOMPARE(sheet_->GetActiveIndex(), 3);
    QCOMPARE(OkEnabled(), afterSwitch);
  }

  void failoverRemoteNeedsHostLocalNeedsFolder() {
    Open(kIdF);
    SwitchTab(sheet_.get(), 1);
    CShareB* page = &sheet_->failover;
    QVERIFY(OkEnabled());
    // For a remote failover the host is required, so emptying it takes OK away although the
    // primary target is still complete.
    SetText(page, CShareB::kIdHost, QString());
    QVERIFY(!OkEnabled());
    // Changing the type changes what is required: the empty host no longer matters and OK comes
    // back without typing.
    Choose(Control<QComboBox>(page, CShareB::kIdType), CShareB::kLocal);
    for (int id : {CShareB::kIdHost, CShareB::kIdUserName, CShareB::kIdPassword}) {
      QVERIFY2(!Control<QLineEdit>(page, id)->isEnabled(), qPrintable(QString::number(id)));
    }
    QVERIFY(Control<QLineEdit>(page, CShareB::kIdDirectory)->isEnabled());
    // Host, user name and password have just been disabled, so the focus has to land on the one
    // text field that is still usable.
    QCOMPARE(sheet_->focusWidget(), Control<QLineEdit>(page, CShareB::kIdDirectory));
    QVERIFY(OkEnabled());  // the old directory text counts as the folder
    SetText(page, CShareB::kIdDirectory, QString());
    QVERIFY(!OkEnabled());
    SetText(page, CShareB::kIdDirectory, QStringLiteral("/fake/local"));
    QVERIFY(OkEnabled());
    // Off again: every failover field is disabled and no longer required.
    QTest::mouseClick(Control<QCheckBox>(page, CShareB::kIdActivate), Qt::LeftButton);
    QVERIFY(!Control<QLineEdit>(page, CShareB::kIdDirectory)->isEnabled());
    QVERIFY(!Control<QComboBox>(page, CShareB::kIdType)->isEnabled());
    QVERIFY(!Control<QPushButton>(page, CShareB::kIdTest)->isEnabled());
  }

  void shareTestButtonNeedsHostAndDirectory_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("neither") << ""
                             << "" << false;
    QTest::newRow("host only") << "nasA"
                               << "" << false;
    QTest::newRow("directory only") << ""
                                    << "data" << false;
    QTest::newRow("both") << "nasA"
                          << "data" << true;
  }
  void shareTestButtonNeedsHostAndDirectory() {
    QFETCH(QString, host);
    QFETCH(QString, directory);
    QFETCH(bool, enabled);
    Open(0);
    CShareA* page = &sheet_->share;
    QVERIFY(!Control<QPushButton>(page, CShareA::kIdTest)->isEnabled());
    // Empty columns are not typed, so the "neither" row checks the sheet exactly as it opened.
    if (!host.isEmpty()) SetText(page, CShareA::kIdHost, host);
    if (!directory.isEmpty()) SetText(page, CShareA::kIdDirectory, directory);
    QCOMPARE(Control<QPushButton>(page, CShareA::kIdTest)->isEnabled(), enabled);
    // On a new share the test button and OK depend on the same two fields here, so one column
    // serves both checks.
    QCOMPARE(OkEnabled(), enabled);
  }

  void testButtonsShowTheResultForTwoSeconds_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<bool>("watchReturn");  // the two seconds back to the question mark
    QTest::newRow("share reachable") << 0 << false << "nasA"
                                     << "data" << true << true;
    QTest::newRow("host down") << 0 << false << "nasD"
                               << "gone" << false << true;
    QTest::newRow("unknown share") << 0 << false << "nasA"
                                   << "nothing" << false << false;
    QTest::newRow("failover share reachable") << 1 << false << "nasB"
                                              << "backup" << true << false;
    QTest::newRow("local folder, no trailing slash") << 1 << true << ""
                                                     << "/fake/local" << true << true;
    QTest::newRow("local folder missing") << 1 << true << ""
                                          << "/fake/nothing" << false << false;
  }
  void testButtonsShowTheResultForTwoSeconds() {
    QFETCH(int, page);
    QFETCH(bool, local);
    QFETCH(QString, host);
    QFETCH(QString, directory);
    QFETCH(bool, passes);
    QFETCH(bool, watchReturn);
    Open(kIdF);
    SwitchTab(sheet_.get(), page);
    QWidget* widget = sheet_->GetPage(page);
    // The two pages have their own control identifiers, so the host and directory are picked by
    // page. The casts give the two enumerators a common type.
    const int hostId = page == 0 ? int(CShareA::kIdHost) : int(CShareB::kIdHost);
    const int dirId = page == 0 ? int(CShareA::kIdDirectory) : int(CShareB::kIdDirectory);
    // The type is chosen first because a local target disables the host field; for the same reason
    // the host is not typed in the local rows.
    if (local) Choose(Control<QComboBox>(widget, CShareB::kIdType), CShareB::kLocal);
    if (!local) SetText(widget, hostId, host);
    SetText(widget, dirId, directory);
    const auto icon = [&] {
      return page == 0 ? sheet_->share.TestIcon() : sheet_->failover.TestIcon();
    };
    QCOMPARE(icon(), int(uikit::kIconQuery));
    const int beeps = uikit::BeepCount();
    // CShareA's identifier is used to find the button on the failover page too, so kIdTest must
    // keep the same value on both pages. The reason line is looked up in this way further down.
    QPushButton* test = Control<QPushButton>(widget, CShareA::kIdTest);
    QVERIFY(test->isEnabled());
    QTest::mouseClick(test, Qt::LeftButton);
    // The test runs off this thread; its result comes back shortly.
    QTRY_COMPARE(icon(), passes ? int(uikit::kIconSuccess) : int(uikit::kIconFailure));
    QCOMPARE(uikit::BeepCount(), beeps + (passes ? 0 : 1));
    // Rows with false in watchReturn end here, which spares them the wait of about two seconds.
    if (!watchReturn) return;
    // The result must still be there 1.5 seconds after it was seen, and must be gone within
    // another 1.5. The two seconds are thus checked as a window from 1.5 to 3 seconds, which
    // leaves room for a slow machine.
    QTest::qWait(1500);
    QCOMPARE(icon(), passes ? int(uikit::kIconSuccess) : int(uikit::kIconFailure));
    QTRY_COMPARE_WITH_TIMEOUT(icon(), int(uikit::kIconQuery), 1500);
  }

  // A test against a server that never answers: the button waits for it while the sheet works
  // on, a second click starts nothing, and a sheet closed meanwhile gets no late result.
  void testOfASilentServerLeavesTheSheetUsable() {
    Open(kIdF);
    // nasA is the host of F's primary target. Its calls are held before the click, so the test
    // cannot finish while the sheet is being tried out.
    world_->world.HoldCalls("nasA");
    QPushButton* test = Control<QPushButton>(&sheet_->share, CShareA::kIdTest);
    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY(sheet_->share.TestRunning());
    QVERIFY(!test->isEnabled());
    // Waits until the worker is really inside the held call. Otherwise the sheet could be closed
    // before the test had reached the server, and there would be no late result to check.
    QVERIFY(world_->world.WaitForHeldCalls(1));
    // Typing a host normally works out the test button's state again. While a test is running,
    // that must not enable it, or a second test could start beside the first.
    SetText(&sheet_->share, CShareA::kIdHost, QStringLiteral("nasB"));
    QVERIFY(!test->isEnabled());  // still the first test's button
    SwitchTab(sheet_.get(), 1);
    SwitchTab(sheet_.get(), 0);
    QCOMPARE(sheet_->share.TestIcon(), int(uikit::kIconQuery));
    const int beeps = uikit::BeepCount();
    // The order matters: the sheet is closed and destroyed while the call is still held, and then
    // the call is released. The result therefore arrives when its sheet no longer exists.
    sheet_->reject();
    sheet_.reset();
    world_->world.ReleaseCalls("nasA");
    // Gives the released call time to come back and its result time to be delivered, which needs
    // the event loop running.
    QTest::qWait(100);
    QCOMPARE(uikit::BeepCount(), beeps);
  }

  // The line beside the test says what the last test found, from the drive layer's error, and
  // stays after the icon went back to the question mark, until a field of the target changes.
  void testReasonStaysUntilTheTargetChanges_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("password");  // with the user name "alice" when not empty
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("watchReturn");
    QTest::newRow("share passes") << 0 << false << "nasA"
                                  << "data"
                                  << ""
                                  << "Last test: passed" << true;
    QTest::newRow("host does not answer") << 0 << false << "nasD"
                                          << "gone"
                                          << ""
                                          << "Last test: host does not answer" << false;
    QTest::newRow("share not found") << 0 << false << "nasA"
                                     << "nothing"
                                     << ""
                                     << "Last test: share not found" << false;
    QTest::newRow("login refused") << 0 << false << "nasA"
                                   << "private"
                                   << "wrong"
                                   << "Last test: login refused" << true;
    QTest::newRow("failover login refused") << 1 << false << "nasA"
                                            << "private"
                                            << "wrong"
                                            << "Last test: login refused" << false;
    QTest::newRow("failover folder found") << 1 << true << ""
                                           << "/fake/local"
                                           << ""
                                           << "Last test: passed" << false;
    QTest::newRow("failover folder not found") << 1 << true << ""
                                               << "/fake/nothing"
                                               << ""
                                               << "Last test: folder not found" << true;
  }
  void testReasonStaysUntilTheTargetChanges() {
    QFETCH(int, page);
    QFETCH(bool, local);
    QFETCH(QString, host);
    QFETCH(QString, directory);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    QFETCH(bool, watchReturn);
    // The fixture gets one more share that asks for a login, so "wrong" for alice is answered with
    // a refusal and not with a missing share.
    world_->world.AddShare("nasA", "private", "alice", "secret");
    Open(kIdF);
    SwitchTab(sheet_.get(), page);
    QWidget* widget = sheet_->GetPage(page);
    const bool share = page == 0;
    if (local) Choose(Control<QComboBox>(widget, CShareB::kIdType), CShareB::kLocal);
    if (!local) SetText(widget, share ? int(CShareA::kIdHost) : int(CShareB::kIdHost), host);
    SetText(widget, share ? int(CShareA::kIdDirectory) : int(CShareB::kIdDirectory), directory);
    const int userId = share ? int(CShareA::kIdUserName) : int(CShareB::kIdUserName);
    // An empty password column leaves both login fields as the record filled them.
    if (!password.isEmpty()) {
      SetText(widget, userId, QStringLiteral("alice"));
      SetText(widget, share ? int(CShareA::kIdPassword) : int(CShareB::kIdPassword), password);
    }
    auto* line = Control<QLabel>(widget, CShareA::kIdTestReason);
    QVERIFY(line != nullptr);
    // The line starts empty, also for a share that was stored long ago: it speaks of tests made in
    // this sheet.
    QCOMPARE(line->text(), QString());
    QPushButton* test = Control<QPushButton>(widget, CShareA::kIdTest);
    QCOMPARE(test->toolTip(), QStringLiteral("Test this target now"));
    QTest::mouseClick(test, Qt::LeftButton);
    // The test runs off this thread; its result comes back shortly.
    QTRY_COMPARE(line->text(), reason);
    QVERIFY(line->isVisible());
    const auto icon = [&] {
      return share ? sheet_->share.TestIcon() : sheet_->failover.TestIcon();
    };
    if (watchReturn) {
      // The icon goes back after its two seconds while the text stays, so the two must not be
      // cleared by the same step.
      QTRY_COMPARE_WITH_TIMEOUT(icon(), int(uikit::kIconQuery), 3000);
      QCOMPARE(line->text(), reason);
    }
    // A change of the target ends what the line says.
    if (local) {
      // A local target has its user name disabled, so its change is made through the type instead.
      Choose(Control<QComboBox>(widget, CShareB::kIdType), CShareB::kRemote);
    } else {
      // The user name counts as part of the target here, since another login may well give another
      // result. The rebind popup follows a different rule: there a new user name alone does not
      // count as a change.
      SetText(widget, userId, QStringLiteral("bob"));
    }
    QCOMPARE(line->text(), QString());
  }

  // The local failover folder is chosen with the "..." beside it, enabled for a ticked local
  // target only.
  void failoverFolderChooser_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("folder");
    QTest::newRow("a folder chosen") << "/fake/elsewhere"
                                     << "/fake/elsewhere";
    QTest::newRow("cancelled") << ""
                               << "/fake/local";
  }
  void failoverFolderChooser() {
    QFETCH(QString, chosen);
    QFETCH(QString, folder);
    Open(kIdG);  // G: failover to the local folder /fake/local
    SwitchTab(sheet_.get(), 1);
    CShareB* page = &sheet_->failover;
    auto* browse = Control<QPushButton>(page, CShareB::kIdBrowseFolder);
    QVERIFY(browse != nullptr);
    QCOMPARE(browse->text(), QStringLiteral("..."));
    QVERIFY(browse->isEnabled());
    const int asked = uikit::FileQuestionCount();
    // The answer has to be set before the click, because the chooser is asked from inside the
    // click handler. An empty name stands for Cancel and must leave the folder as it was.
    uikit::SetNextFileName(chosen);
    QTest::mouseClick(browse, Qt::LeftButton);
    // The counter shows that the question was really asked. In the cancelled row the unchanged
    // text alone would also fit a button that does nothing.
    QCOMPARE(uikit::FileQuestionCount(), asked + 1);
    QVERIFY(uikit::LastFileChooser() == uikit::FileChooser::kFolder);
    QCOMPARE(Control<QLineEdit>(page, CShareB::kIdDirectory)->text(), folder);
    // The page's own field must follow the edit box, as it would after typing; setting the text
    // alone would not be enough for what OK stores.
    QCOMPARE(QString::fromStdString(page->directory), folder);
    // The chooser button needs both conditions, a ticked failover and the local type. They are
    // taken away one after the other, with the type put back in between.
    Choose(Control<QComboBox>(page, CShareB::kIdType), CShareB::kRemote);
    QVERIFY(!browse->isEnabled());
    Choose(Control<QComboBox>(page, CShareB::kIdType), CShareB::kLocal);
    QVERIFY(browse->isEnabled());
    QTest::mouseClick(Control<QCheckBox>(page, CShareB::kIdActivate), Qt::LeftButton);
    QVERIFY(!browse->isEnabled());
  }

  void failoverFolderChooserThroughTheRealDialog() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString mirror = folder.filePath(QStringLiteral("mirror"));
    // The folder is really created because QFileDialog in Directory mode accepts an existing
    // folder only.
    QVERIFY(QDir().mkpath(mirror));
    Open(kIdG);
    SwitchTab(sheet_.get(), 1);
    CShareB* page = &sheet_->failover;
    ModalScript script;
    script.On<QFileDialog>([&](QFileDialog* dialog) {
      QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
      // fileNameEdit is the object name of the name field inside Qt's own file dialog. The lookup
      // depends on that dialog being used; a native one has no such child, and the check below
      // would fail.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name != nullptr);
      name->setText(mirror);
      // accept is protected in QFileDialog, but as a slot it can be called by name through the
      // meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(Control<QPushButton>(page, CShareB::kIdBrowseFolder), Qt::LeftButton);
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(Control<QLineEdit>(page, CShareB::kIdDirectory)->text(), mirror);
  }

  void driveCombo_data() {
    QTest::addColumn<int>("shareId");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("selected");
    QTest::newRow("new share: first free letter") << 0 << true << "D:";
    QTest::newRow("existing share: its letter, fixed") << kIdF << false << "F:";
    // G: is failed over to a local folder, which makes it a local disk: it shows all the same.
    QTest::newRow("letter bound to a folder: its letter all the same") << kIdG << false << "G:";
  }
  void driveCombo() {
    QFETCH(int, shareId);
    QFETCH(bool, enabled);
    QFETCH(QString, selected);
    Open(shareId);
    QComboBox* combo = Control<QComboBox>(&sheet_->share, CShareA::kIdDrive);
    QCOMPARE(combo->isEnabled(), enabled);
    QCOMPARE(combo->currentText(), selected);
    const QStringList entries = Entries(combo);
    // A new share is not offered letters that other shares have. The combo of an existing share
    // does list them, but it is disabled, so none can be picked. G: follows its own rule, checked
    // next.
    QCOMPARE(entries.contains(QStringLiteral("F:")), shareId != 0);
    // Bound to a local folder: offered to no other share, shown for its own.
    QCOMPARE(entries.contains(QStringLiteral("G:")), shareId == kIdG);
    QCOMPARE(entries.contains(QStringLiteral("H:")), shareId != 0);
    // The page holds the letter as its character code, so "D:" in the combo is 68 in driveLetter.
    if (shareId == 0) QCOMPARE(sheet_->share.driveLetter, int('D'));
    if (shareId == kIdG) QCOMPARE(sheet_->share.driveLetter, int('G'));
  }

  void thresholdDisabledKeepsItsSelection() {
    Open(kIdF);
    SwitchTab(sheet_.get(), 3);
    CShareD* page = &sheet_->additional;
    QComboBox* threshold = Control<QComboBox>(page, CShareD::kIdThreshold);
    QVERIFY(threshold->isEnabled());
    // The threshold is a position in the list, and position 7 is the entry "20%".
    Choose(threshold, 7);
    QTest::mouseClick(Control<QCheckBox>(page, CShareD::kIdCheckSpace), Qt::LeftButton);
    QVERIFY(!threshold->isEnabled());
    QCOMPARE(threshold->currentText(), QStringLiteral("20%"));
    // Switching the check off disables the combo but leaves the position in place, so the earlier
    // choice is there when it is switched on again. The switch itself is kept apart in checkSpace.
    QCOMPARE(page->threshold, 7);
    QCOMPARE(page->checkSpace, 0);
  }

  // Through the procedure: one field changed on a page, OK, and the stored record.
  void transferKeepsOrClears_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failoverOff");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user name cleared") << 0 << int(CShareA::kIdUserName) << "" << false << "";
    QTest::newRow("password cleared") << 0 << int(CShareA::kIdPassword) << "" << false << "";
    QTest::newRow("user name replaced")
        << 0 << int(CShareA::kIdUserName) << "bob" << false << "bob";
    QTest::newRow("failover user name cleared")
        << 1 << int(CShareB::kIdUserName) << "" << false << "";
    QTest::newRow("failover password cleared")
        << 1 << int(CShareB::kIdPassword) << "" << false << "";
    // Emptying means different things by field. A user name or password left empty is stored as
    // empty, while a failover host or directory emptied with the failover switched off keeps its
    // old value, so switching it on again finds the target it had.
    QTest::newRow("failover host emptied: kept")
        << 1 << int(CShareB::kIdHost) << "" << true << "nasB";
    QTest::newRow("failover directory emptied: kept")
        << 1 << int(CShareB::kIdDirectory) << "" << true << "backup";
  }
  void transferKeepsOrClears() {
    QFETCH(int, page);
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(bool, failoverOff);
    QFETCH(QString, expected);
    // The logins are filled first, so an empty field afterwards was cleared by the transfer and
    // not empty from the start.
    Update(kIdF, [](ShareRecord& r) {
      fixedtext::Set(r.primary.userName, "alice");
      fixedtext::Set(r.primary.password, "secret");
      fixedtext::Set(r.failover.userName, "carol");
      fixedtext::Set(r.failover.password, "hidden");
    });
    ModalScript script;
    script.On<CShare>([=](CShare* sheet) {
      SwitchTab(sheet, page);
      SetText(sheet->GetPage(page), id, text);
      // With the failover still ticked, an empty host or directory would keep OK disabled.
      // Unticking it is what lets these rows reach the transfer.
      if (failoverOff) {
        QTest::mouseClick(Control<QCheckBox>(&sheet->failover, CShareB::kIdActivate),
                          Qt::LeftButton);
      }
      QVERIFY(sheet->OkButton()->isEnabled());
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(EditShare(nullptr, List(), kIdF));
    QCOMPARE(script.Pending(), 0);
    const ShareRecord r = Record(kIdF);
    // The page decides which half of the record is read; the chain below then picks the field by
    // the identifiers of either page.
    const ShareTarget& t = page == 0 ? r.primary : r.failover;
    const std::string stored =
        id == CShareA::kIdUserName || id == CShareB::kIdUserName   ? fixedtext::Get(t.userName)
        : id == CShareA::kIdPassword || id == CShareB::kIdPassword ? fixedtext::Get(t.password)
        : id == CShareB::kIdHost                                   ? fixedtext::Get(t.host)
                                                                   : fixedtext::Get(t.directory);
    QCOMPARE(QString::fromStdString(stored), expected);
    QCOMPARE(r.failoverEnabled, failoverOff ? 0 : 1);
    QTRY_VERIFY(!List().IsChanged());  // saved on the share list's worker
  }

  void popupOnlyWhenTheTargetChanged_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("popup");
    QTest::newRow("password only") << int(CShareA::kIdPassword) << "newpw" << false;
    QTest::newRow("user name only") << int(CShareA::kIdUserName) << "bob" << false;
    // Hosts are compared without regard to case, so "NASA" against nasA needs no new connection.
    // The text is stored as typed all the same, which the last comparison checks.
    QTest::newRow("host letter case") << int(CShareA::kIdHost) << "NASA" << false;
    QTest::newRow("host changed") << int(CShareA::kIdHost) << "nasB" << true;
    QTest::newRow("directory changed") << int(CShareA::kIdDirectory) << "backup" << true;
  }
  void popupOnlyWhenTheTargetChanged() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(bool, popup);
    ModalScript script;
    script.On<CShare>([=](CShare* sheet) {
      SetText(&sheet->share, id, text);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    bool popupSeen = false;
    // In the rows without a popup this handler stays unused, so the test looks at popupSeen and
    // does not ask for Pending() to be 0.
    script.On<CDriveOpDlg>([&](CDriveOpDlg*) { popupSeen = true; });
    QVERIFY(EditShare(nullptr, List(), kIdF));
    QCOMPARE(popupSeen, popup);
    const ShareRecord r = Record(kIdF);
    const std::string stored = id == CShareA::kIdPassword   ? fixedtext::Get(r.primary.password)
                               : id == CShareA::kIdUserName ? fixedtext::Get(r.primary.userName)
                               : id == CShareA::kIdHost     ? fixedtext::Get(r.primary.host)
                                                            : fixedtext::Get(r.primary.directory);
    QCOMPARE(QString::fromStdString(stored), text);
    QTRY_VERIFY(!List().IsChanged());
  }

  void cancelStoresNothing() {
    const ShareRecord before = Record(kIdF);
    ModalScript script;
    script.On<CShare>([](CShare* sheet) {
      SetText(&sheet->share, CShareA::kIdHost, QStringLiteral("elsewhere"));
      QTest::keyClick(sheet, Qt::Key_Escape);
    });
    // EditShare returns true after a cancel as well. Its result does not tell OK from Cancel; that
    // is seen in the record, compared here byte for byte. The false case is an identifier that is
    // not in the list.
    QVERIFY(EditShare(nullptr, List(), kIdF));
    QCOMPARE(script.Pending(), 0);
    const ShareRecord after = Record(kIdF);
    QCOMPARE(std::memcmp(&before, &after, sizeof before), 0);
  }

  void addingStoresANewShare() {
    const int count = List().Count();
    ModalScript script;
    script.On<CShare>([](CShare* sheet) {
      QCOMPARE(sheet->windowTitle(), strings::Get(strings::kAddShareCaption));
      SetText(&sheet->share, CShareA::kIdHost, QStringLiteral("nasB"));
      SetText(&sheet->share, CShareA::kIdDirectory, QStringLiteral("backup"));
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(EditShare(nullptr, List(), 0));
    QCOMPARE(List().Count(), count + 1);
    // The new share's monitor holds its share through its start-up: let it run.
    QVERIFY(world_->clock.Advance(List().HighestId() * 333 + 4100, count + 1));
    const ShareRecord r = Record(List().HighestId());
    QCOMPARE(r.driveLetter, int('D'));
    QCOMPARE(fixedtext::Get(r.primary.host), std::string("nasB"));
    QCOMPARE(r.spaceThreshold, CShareD::kDefaultThreshold);
    // One sum covers the five switches: a new share has none of them on unless the user ticks it.
    QCOMPARE(r.failoverEnabled + r.autostart + r.messages + r.reconnect + r.checkSpace, 0);
  }

  void removedActionIsNotOfferedAndStoresZero() {
    CActionList& actions = List().Actions();
    QVERIFY(actions.Load(world_->folder.path().toStdString()));
    ActionRecord mail{};
    fixedtext::Set(mail.description, "Mail the admin");
    fixedtext::Set(mail.program, "/usr/bin/mail");
    fixedtext::Set(mail.parameters, "%DRIVE%");
    // Add writes the new identifier into the record passed to it, and the share is pointed at that
    // number below.
    QVERIFY(actions.Add(mail));
    ActionRecord note{};
    fixedtext::Set(note.description, "Note");
    fixedtext::Set(note.program, "/usr/bin/logger");
    fixedtext::Set(note.parameters, "%STATUS%");
    QVERIFY(actions.Add(note));
    Update(kIdF, [&](ShareRecord& r) {
      r.connectAction = mail.id;
      r.errorAction = note.id;
    });
    // The action is removed after the share was stored with it, so the share's record now names an
    // action that is no longer in use.
    QVERIFY(actions.Remove(mail.id));

    ModalScript script;
    script.On<CShare>([](CShare* sheet) {
      SwitchTab(sheet, 2);
      QComboBox* connect = Control<QComboBox>(&sheet->actions, CShareC::kIdConnect);
      QVERIFY(!Entries(connect).contains(QStringLiteral("Mail the admin")));
      // A missing action shows as the entry for no action, and OK then stores 0 although nobody
      // touched the combo. Note, which is still there, keeps its identifier.
      QCOMPARE(connect->currentText(), strings::Get(strings::kNoAction));
      QCOMPARE(Control<QComboBox>(&sheet->actions, CShareC::kIdError)->currentText(),
               QStringLiteral("Note"));
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(EditShare(nullptr, List(), kIdF));
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(Record(kIdF).connectAction, 0);
    QCOMPARE(Record(kIdF).errorAction, note.id);
  }

  // A save that fails after OK: a message box says so, the sheet comes back with the entries,
  // and the change stays in the running program.
  void failedSaveIsShownAndTheEntriesKept() {
    // A folder that is not empty takes the share file's place: the file cannot be replaced.
    const QString path = world_->folder.path() + QStringLiteral("/share.dat");
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/in-the-way")));
    const int asked = uikit::LastQuestion().count;
    // Set before EditShare starts, because the message box comes up inside that call.
    uikit::SetNextAnswer(uikit::kAnswerOk);
    QString shownAgain;
    ModalScript script;
    script.On<CShare>([&](CShare* sheet) {
      SetText(&sheet->share, CShareA::kIdUserName, QStringLiteral("bob"));
      // The sheet belongs to EditShare and may be gone when the timer fires; a QPointer turns null
      // in that case, where a plain pointer would dangle.
      QPointer<CShare> again(sheet);
      // The sheet's second showing, after the message: what it holds, then Cancel.
      QTimer::singleShot(300, [&shownAgain, again] {
        if (!again || !again->isVisible()) return;
        shownAgain = Control<QLineEdit>(&again->share, CShareA::kIdUserName)->text();
        QTest::keyClick(again, Qt::Key_Escape);
      });
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(EditShare(nullptr, List(), kIdF));
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(uikit::LastQuestion().count, asked + 1);
    QVERIFY2(uikit::LastQuestion().text.contains(QStringLiteral("could not be saved")),
             qPrintable(uikit::LastQuestion().text));
    QVERIFY2(uikit::LastQuestion().text.contains(path), qPrintable(uikit::LastQuestion().text));
    QCOMPARE(uikit::LastQuestion().icon, uikit::Icon::kExclamation);
    QCOMPARE(shownAgain, QStringLiteral("bob"));
    // Cancelling the second showing does not take back the first OK: the list holds the new user
    // name and still counts as changed, so a later save can write it.
    QCOMPARE(fixedtext::Get(Record(kIdF).primary.userName), std::string("bob"));
    QVERIFY(List().IsChanged());
  }

  void missingShareIsReported() {
    const int asked = uikit::LastQuestion().count;
    uikit::SetNextAnswer(uikit::kAnswerOk);
    // The fixture's shares have the identifiers 1 to 3, so 77 is in no record. The procedure
    // reports this and returns false without opening a sheet; no script is queued here to close
    // one.
    QVERIFY(!EditShare(nullptr, List(), 77));
    QCOMPARE(uikit::LastQuestion().count, asked + 1);
    QCOMPARE(uikit::LastQuestion().text, strings::Get(strings::kInternalError));
    QCOMPARE(uikit::LastQuestion().icon, uikit::Icon::kExclamation);
  }
};

QTEST_MAIN(ShareTest)
#include "ShareTest.moc"
