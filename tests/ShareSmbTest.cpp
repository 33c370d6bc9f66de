// The share sheet against the real SMB rig (tests/env/with-smb.sh: two smbd on loopback
// addresses, GVfs in a private session): the test buttons against a live share, a guest share,
// a wrong password, a missing share and a server whose packets are dropped, each with the reason
// the drive layer gave beside the button (pictures orbelin-share-test-*.png in the build folder),
// without freezing the dialog past the drive operations' bound; the local failover folder's
// reason beside its "..." chooser (orbelin-share-test-folder-*.png); and a share added, tested,
// edited (rebinding its drive through the popup) and removed through the real dialogs.

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "DialogInput.h"
#include "ModalScript.h"
#include "TrayFixture.h"
#include "core/ShareList.h"
#include "platform/CredentialStore.h"
#include "platform/DriveEnv.h"
#include "platform/FixedText.h"
#include "ui/DriveOpDlg.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/EditShare.h"
#include "ui/sharesheet/ShareSheet.h"

namespace {

// Drives the share sheet and the editing procedure against servers whose address, share names and
// login come from environment variables. initTestCase builds one CShareList over the system's
// drive layer, a memory credential store and a temporary data folder, and the tests share it. Two
// of them show a CShare directly, fill its fields, click the test button and wait for the
// background result without pressing OK. The last one goes through EditShare, with its handlers
// queued in a ModalScript beforehand because the call does not return until the sheet is closed,
// and takes its share out of the list at the end.
QString Env(const char* name) {
  return qEnvironmentVariable(name);
}

using dialoginput::SetText;

// "down ADDR" / "up ADDR" of the rig script.
bool Rig(const QString& verb, const QString& address) {
  // QProcess::execute waits for the script to end and returns its exit code, or a negative value
  // when the script could not start or crashed. Comparing with 0 turns both kinds of failure into
  // false, so the QVERIFY around the call stops a row whose network state was not set up.
  return QProcess::execute(Env("ORBELIN_RIG_SCRIPT"), {verb, address}) == 0;
}

}  // namespace

class ShareSmbTest : public QObject {
  Q_OBJECT

 private:
  // The list is given pointers to log_ and store_, so both are declared before list_ and outlive
  // it. cleanupTestCase drops the list earlier still.
  QTemporaryDir data_;
  traytest::SilentLog log_;
  platform::MemoryCredentialStore store_;
  std::unique_ptr<CShareList> list_;
  QString a_, share_, guest_, user_, password_;

 private slots:
  void initTestCase() {
    a_ = Env("ORBELIN_SMB_ADDR_A");
    // A QSKIP in initTestCase skips the whole class, so a run without the rig ends as skipped and
    // not as failed.
    if (a_.isEmpty()) QSKIP("needs the SMB rig (tests/env/with-smb.sh)");
    share_ = Env("ORBELIN_SMB_SHARE");
    guest_ = Env("ORBELIN_SMB_GUEST_SHARE");
    user_ = Env("ORBELIN_SMB_USER");
    password_ = Env("ORBELIN_SMB_PASSWORD");
    ShareListParts parts;
    parts.systemLog = &log_;
    parts.store = &store_;
    list_ = std::make_unique<CShareList>(
        platform::MakeSystemDriveEnv(Env("ORBELIN_DRIVE_ROOT").toStdString()), parts);
    QVERIFY(list_->Load(data_.path().toStdString()));
    list_->Actions().Load(data_.path().toStdString());
  }
  void cleanupTestCase() { list_.reset(); }

  void testButtonAgainstTheServer_data() {
    QTest::addColumn<QString>("share");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("share with user and password")
        << "share" << true << "" << false << true << "Last test: passed";
    QTest::newRow("guest share") << "guest" << false << "" << false << true << "Last test: passed";
    QTest::newRow("wrong password")
        << "share" << true << "wrong" << false << false << "Last test: login refused";
    QTest::newRow("missing share")
        << "nosuchshare" << true << "" << false << false << "Last test: share not found";
    QTest::newRow("packets dropped")
        << "share" << true << "" << true << false << "Last test: host does not answer";
  }
  void testButtonAgainstTheServer() {
    QFETCH(QString, share);
    QFETCH(bool, credentials);
    QFETCH(QString, password);
    QFETCH(bool, dropped);
    QFETCH(bool, passes);
    QFETCH(QString, reason);
    CShare sheet(QStringLiteral("test"), nullptr, *list_);
    sheet.SetAddMode(1);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    SetText(&sheet.share, CShareA::kIdHost, a_);
    // The rows hold markers: "share" and "guest" are replaced here by the rig's names, which are
    // known at run time. Another value is typed as it stands, so "nosuchshare" reaches the server
    // literally.
    SetText(&sheet.share, CShareA::kIdDirectory,
            share == "share"   ? share_
            : share == "guest" ? guest_
                               : share);
    if (credentials) {
      SetText(&sheet.share, CShareA::kIdUserName, user_);
      // An empty password column stands for the right password, not for a blank one; the "wrong
      // password" row types "wrong".
      SetText(&sheet.share, CShareA::kIdPassword, password.isEmpty() ? password_ : password);
    }
    if (dropped) QVERIFY(Rig(QStringLiteral("down"), a_));
    // The beep counter runs on through the whole program, so the check further down compares a
    // difference: one more beep for a failed test, none for a passed one.
    const int beeps = uikit::BeepCount();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(uikit::FindControl<QPushButton>(&sheet.share, CShareA::kIdTest),
                      Qt::LeftButton);
    // The click returns at once; the sheet keeps working until the result comes.
    QVERIFY(sheet.share.TestRunning());
    // This limit of four bounds merely ends a hopeless wait. The time that counts is measured in
    // took and held to two bounds below.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.share.TestRunning(), 4 * platform::kServerCallBound.count());
    const qint64 took = clock.elapsed();
    // The address comes back before the comparisons, because a failing QCOMPARE returns from the
    // function at once and would leave it down for the rows that follow.
    if (dropped) QVERIFY(Rig(QStringLiteral("up"), a_));
    QCOMPARE(sheet.share.TestIcon(), passes ? int(uikit::kIconSuccess) : int(uikit::kIconFailure));
    QCOMPARE(uikit::BeepCount(), beeps + (passes ? 0 : 1));
    // A dead server costs the probe's second, never the server's own minute.
    QVERIFY2(took < 2 * platform::kServerCallBound.count(), qPrintable(QString::number(took)));
    auto* line = uikit::FindControl<QLabel>(&sheet.share, CShareA::kIdTestReason);
    QCOMPARE(line->text(), reason);
    const QString name =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    // The picture has to be taken before the next wait, while the icon still shows the result.
    // Spaces in the row's tag become hyphens: "wrong password" is saved as
    // orbelin-share-test-wrong-password.png.
    QVERIFY(sheet.grab().save(QStringLiteral(ORBELIN_SHOT_DIR "/orbelin-share-test-") + name +
                              QStringLiteral(".png")));
    QTRY_COMPARE_WITH_TIMEOUT(sheet.share.TestIcon(), int(uikit::kIconQuery), 2500);
    QCOMPARE(line->text(), reason);
  }

  // The local failover folder's test: the folder's own stat decides.
  void localFolderTest_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder there") << true << "Last test: passed";
    QTest::newRow("folder missing") << false << "Last test: folder not found";
  }
  void localFolderTest() {
    QFETCH(bool, exists);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    CShare sheet(QStringLiteral("test"), nullptr, *list_);
    sheet.SetAddMode(1);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY(sheet.SetActivePage(1));
    CShareB* page = &sheet.failover;
    QTest::mouseClick(uikit::FindControl<QCheckBox>(page, CShareB::kIdActivate), Qt::LeftButton);
    auto* type = uikit::FindControl<QComboBox>(page, CShareB::kIdType);
    type->setCurrentIndex(CShareB::kLocal);
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to let the page react to the new type.
    emit type->activated(CShareB::kLocal);
    SetText(page, CShareB::kIdDirectory,
            exists ? folder.path() : folder.filePath(QStringLiteral("gone")));
    QTest::mouseClick(uikit::FindControl<QPushButton>(page, CShareB::kIdTest), Qt::LeftButton);
    QTRY_VERIFY(!page->TestRunning());
    QCOMPARE(uikit::FindControl<QLabel>(page, CShareB::kIdTestReason)->text(), reason);
    QCOMPARE(page->TestIcon(), exists ? int(uikit::kIconSuccess) : int(uikit::kIconFailure));
    // The folder's "..." chooser shows beside it.
    QVERIFY(uikit::FindControl<QPushButton>(page, CShareB::kIdBrowseFolder)->isVisible());
    const QString name =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QVERIFY(sheet.grab().save(QStringLiteral(ORBELIN_SHOT_DIR "/orbelin-share-test-") + name +
                              QStringLiteral(".png")));
  }

  void addTestEditRemoveThroughTheDialogs() {
    // Handlers are queued before EditShare, which runs the sheet modally. Pending() being 0
    // afterwards shows that the sheet did open and its handler was used.
    ModalScript add;
    add.On<CShare>([this](CShare* sheet) {
      SetText(&sheet->share, CShareA::kIdHost, a_);
      SetText(&sheet->share, CShareA::kIdDirectory, share_);
      SetText(&sheet->share, CShareA::kIdUserName, user_);
      SetText(&sheet->share, CShareA::kIdPassword, password_);
      QTest::mouseClick(uikit::FindControl<QPushButton>(&sheet->share, CShareA::kIdTest),
                        Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(sheet->share.TestIcon(), int(uikit::kIconSuccess), 10000);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(EditShare(nullptr, *list_, 0));
    QCOMPARE(add.Pending(), 0);
    const int id = list_->HighestId();
    ShareRecord rec{};
    QVERIFY(list_->GetShare(id, &rec));
    // Kept apart from the record, since the mapping is asked for by letter after the edit. The
    // letter is the one the sheet chose by itself; the handler does not touch the drive combo.
    const int letter = rec.driveLetter;
    QCOMPARE(QString::fromStdString(fixedtext::Get(rec.primary.password)), password_);

    // Moving it to the guest share rebinds the drive at once through the popup.
    ModalScript edit;
    bool popup = false;
    edit.On<CShare>([this](CShare* sheet) {
          SetText(&sheet->share, CShareA::kIdDirectory, guest_);
          // The guest share takes no login, so the user name and password of the first share are
          // emptied along with the change of directory.
          SetText(&sheet->share, CShareA::kIdUserName, QString());
          SetText(&sheet->share, CShareA::kIdPassword, QString());
          QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        })
        .On<CDriveOpDlg>([&](CDriveOpDlg*) { popup = true; });
    QVERIFY(EditShare(nullptr, *list_, id));
    QVERIFY(popup);
    std::string mapping;
    QVERIFY(list_->DriveOps().QueryMapping(letter, mapping));
    // The literal's doubled backslashes yield \\HOST\SHARE, the form in which the drive layer
    // reports a mapping.
    QCOMPARE(QString::fromStdString(mapping), QStringLiteral("\\\\%1\\%2").arg(a_, guest_));
    QVERIFY(list_->IsConnected(id));

    // The drive is disconnected while the list still knows the share; afterwards the record is
    // removed and the file saved.
    QVERIFY(list_->DisconnectDrive(id));
    QVERIFY(list_->RemoveShare(id));
    QVERIFY(list_->Save());
    QVERIFY(!list_->GetShare(id, &rec));
  }
};

QTEST_MAIN(ShareSmbTest)
#include "ShareSmbTest.moc"
