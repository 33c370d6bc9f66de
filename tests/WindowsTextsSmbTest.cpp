// A share file made on Windows against the real SMB rig (tests/env/with-smb.sh) and its real
// keyring: a record laid out by hand names the share "Büro Übergabe" in code page 1252 and holds
// the older complemented password with umlauts, also in code page 1252. The drive binds and
// lists the share's file, the monitor knows the binding as its own although GVfs names the mount
// in lower case, the password authenticates and lands in the keyring as UTF-8, the next load
// binds with the keyring's password, the file keeps the record's bytes, and the status list and
// the share sheet (its test button against the server included) show the right characters.

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DataFileFixtures.h"
#include "ModalScript.h"
#include "core/ShareList.h"
#include "platform/CredentialStore.h"
#include "platform/DriveEnv.h"
#include "platform/SystemLog.h"
#include "ui/StatusDlg.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/EditShare.h"
#include "ui/sharesheet/ShareSheet.h"

namespace fs = std::filesystem;
using testdata::ReadAll;
using testdata::RecordBytes;
using testdata::WriteAll;

namespace {

constexpr size_t kPrimary = 24;
constexpr size_t kHost = 8, kDir = 42, kUser = 172, kPw = 214;

// What the monitor reports, as the system log receives it.
class RecordingLog : public platform::ISystemLog {
 public:
  void Send(bool, int eventCode, const std::string&) override {
    std::lock_guard<std::mutex> hold(lock_);
    codes_.push_back(eventCode);
  }
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> hold(lock_);
    return codes_;
  }

 private:
  std::mutex lock_;
  std::vector<int> codes_;
};

QString Env(const char* name) {
  return qEnvironmentVariable(name);
}

// Code page 1252 of a text that has nothing beyond it.
std::string Cp1252(const QString& text) {
  const QByteArray latin1 = text.toLatin1();
  return std::string(latin1.constData(), static_cast<size_t>(latin1.size()));
}

// The keyring's password for a share's target as the desktop's own client sees it.
QString ToolLookup(int shareId, const char* target) {
  QProcess tool;
  tool.start(QStringLiteral("secret-tool"),
             {QStringLiteral("lookup"), QStringLiteral("share-id"), QString::number(shareId),
              QStringLiteral("target"), QString::fromLatin1(target)});
  if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return QString();
  return QString::fromUtf8(tool.readAllStandardOutput());
}

std::string Complemented(const std::string& pw) {
  std::string out = pw;
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

}  // namespace

class WindowsTextsSmbTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir data_;
  // The data folder as the keyring's items name it.
  std::string Folder() const {
    return std::filesystem::weakly_canonical(data_.path().toStdString()).string();
  }
  RecordingLog log_;
  std::unique_ptr<platform::SecretServiceStore> store_;
  std::unique_ptr<CShareList> list_;
  QString host_, share_, user_, password_, file_;
  std::string record_;  // share.dat as written by hand

  void Start() {
    ShareListParts parts;
    parts.systemLog = &log_;
    parts.store = store_.get();
    list_ = std::make_unique<CShareList>(
        platform::MakeSystemDriveEnv(Env("ORBELIN_DRIVE_ROOT").toStdString()), parts);
    list_->EventLog().Open(1, 1, "");
    list_->ApplySettings(2, 0, "", "", "");
    QVERIFY(list_->Load(data_.path().toStdString()));
  }

 private slots:
  void initTestCase() {
    host_ = Env("ORBELIN_SMB_ADDR_A");
    if (host_.isEmpty()) QSKIP("needs the SMB rig (tests/env/with-smb.sh)");
    share_ = Env("ORBELIN_SMB_UMLAUT_SHARE");
    user_ = Env("ORBELIN_SMB_UMLAUT_USER");
    password_ = Env("ORBELIN_SMB_UMLAUT_PASSWORD");
    file_ = Env("ORBELIN_SMB_UMLAUT_FILE");
    QVERIFY(share_.contains(QChar(0xDC)));  // a capital umlaut, which GVfs folds
    QVERIFY(password_.contains(QChar(0xFC)));
    store_ = std::make_unique<platform::SecretServiceStore>();
    QVERIFY2(store_->Available(), "the rig's keyring does not answer");
    store_->RemoveAllExcept(Folder(), {});

    RecordBytes r;
    r.Le32(0, 1).Le32(8, 1).Le32(12, 1).Le32(16, 1);
    r.Text(kPrimary + kHost, host_.toStdString()).Text(kPrimary + kDir, Cp1252(share_));
    r.Text(kPrimary + kUser, user_.toStdString());
    r.Text(kPrimary + kPw, Complemented(Cp1252(password_)));
    r.Le32(536, 'B').Fill(556, 84, 'r');
    record_ = r.str();
    QVERIFY(WriteAll(data_.filePath("share.dat").toStdString(), record_));
    Start();
  }
  void cleanupTestCase() {
    list_.reset();
    if (store_) store_->RemoveAllExcept(Folder(), {});
  }

  void bindsWithTheTextsInUtf8() {
    QTRY_VERIFY_WITH_TIMEOUT(list_->IsConnected(1), 30000);
    const fs::path drive = fs::path(Env("ORBELIN_DRIVE_ROOT").toStdString()) / "B";
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(drive / file_.toStdString()), 10000);
    QCOMPARE(QString::fromStdString(ReadAll((drive / file_.toStdString()).string())),
             QStringLiteral("Büro file on %1\n").arg(host_));
    std::string mapping;
    QVERIFY(list_->DriveOps().QueryMapping('B', mapping));
    // GVfs names the mount in lower case; the monitor still knows the binding as its own: two
    // more passes report nothing beyond the first connection.
    QCOMPARE(QString::fromStdString(mapping),
             QStringLiteral("\\\\%1\\%2").arg(host_, share_.toLower()));
    QTest::qWait(4500);
    QCOMPARE(log_.Codes(), std::vector<int>{100});
    CShareMonitor::StatusSnapshot status;
    QVERIFY(list_->StatusOf(1, &status));
    QCOMPARE(status.connected, 1);
    QCOMPARE(status.currentTarget, 0);
  }

  void statusListAndShareSheetShowTheTexts() {
    CStatusDlg dialog(*list_, 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = uikit::FindControl<QTreeWidget>(&dialog, CStatusDlg::kIdList);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(2), QStringLiteral("\\\\%1\\%2").arg(host_, share_));
    QCOMPARE(tree->topLevelItem(0)->data(0, CStatusDlg::kLampRole).toInt(), 0);
    QVERIFY(dialog.grab().save(QStringLiteral(ORBELIN_SHOT_DIR "/windows-texts-rig-status.png")));

    ModalScript script;
    script.On<CShare>([this](CShare* sheet) {
      // A failed check ends the sheet too, instead of leaving it open until the time limit.
      const auto close = qScopeGuard([sheet] { sheet->reject(); });
      QCOMPARE(uikit::FindControl<QLineEdit>(&sheet->share, CShareA::kIdDirectory)->text(), share_);
      QCOMPARE(uikit::FindControl<QLineEdit>(&sheet->share, CShareA::kIdPassword)->text(),
               password_);
      // The test button tries the texts as the sheet shows them, against the server.
      QTest::mouseClick(uikit::FindControl<QPushButton>(&sheet->share, CShareA::kIdTest),
                        Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(sheet->share.TestIcon(), int(uikit::kIconSuccess), 10000);
    });
    QVERIFY(EditShare(&dialog, *list_, 1));
    QCOMPARE(script.Pending(), 0);
  }

  // The save moves the password into the keyring, as the user typed it: UTF-8. The record keeps
  // its bytes, code page 1252 included; only its password field is empty now.
  void passwordLandsInTheKeyringAsUtf8() {
    QVERIFY(list_->IsChanged());
    QVERIFY(list_->Save());
    QCOMPARE(ToolLookup(1, "primary"), password_);
    std::string expected = record_;
    expected.replace(kPrimary + kPw, 42, 42, '\0');
    QCOMPARE(ReadAll(data_.filePath("share.dat").toStdString()), expected);
  }

  // Loaded again, the share binds with the keyring's password.
  void nextLoadBindsWithTheKeyringsPassword() {
    list_.reset();  // releases the drive
    const fs::path drive = fs::path(Env("ORBELIN_DRIVE_ROOT").toStdString()) / "B";
    std::error_code ec;
    QVERIFY(!fs::is_symlink(drive, ec));
    Start();
    QTRY_VERIFY_WITH_TIMEOUT(list_->IsConnected(1), 30000);
    QVERIFY(fs::exists(drive / file_.toStdString()));
  }
};

QTEST_MAIN(WindowsTextsSmbTest)
#include "WindowsTextsSmbTest.moc"
