// Share and action files made on Windows, whose texts are in code page 1252, in the program's
// dialogs over a fake network: records laid out by hand at the file's offsets (not by our
// writer), the shares bound with their names and passwords in UTF-8, the status list and the
// share sheet showing the right characters, a record accepted unchanged kept byte for byte, an
// edited one written in UTF-8 while the other stays as it was, and a text that no longer fits
// its field once in UTF-8 refused with a message, never cut.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DataFileFixtures.h"
#include "DialogInput.h"
#include "ModalScript.h"
#include "TrayFixture.h"
#include "core/ShareList.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDriveEnv.h"
#include "platform/CredentialStore.h"
#include "ui/DataExchange.h"
#include "ui/StatusDlg.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/EditShare.h"
#include "ui/sharesheet/ShareSheet.h"

using testdata::ReadAll;
using testdata::RecordBytes;
using testdata::WriteAll;

namespace {

// Offsets of the share file's and the action file's layouts.
constexpr size_t kPrimary = 24, kFailover = 280;
constexpr size_t kHost = 8, kDir = 42, kUserName = 172, kPw = 214;
constexpr size_t kRecord = 640;

// The texts as a user on Windows typed them, in code page 1252, and what they read as.
const std::string kShare1252 =
    "B\xFCro \xDC"
    "bergabe";
const QString kShare = QStringLiteral("Büro Übergabe");
const std::string kUser1252 = "M\xFCller";
const QString kUser = QStringLiteral("Müller");
const std::string kPassword1252 =
    "Gr\xFC\xDF"
    "e\x80";
const QString kPassword = QStringLiteral("Grüße€");
const std::string kFolder1252 = "/fake/\xC4nderungen";
const QString kFolder = QStringLiteral("/fake/Änderungen");

std::string Utf8(const QString& s) {
  return s.toStdString();
}

std::string Complemented(const std::string& pw) {
  std::string out = pw;
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

// A share on nasA with every text in code page 1252, the password in the older complemented
// form, leftovers behind a terminator and reserved bytes that are not zero, so that a writer
// that rewrites what it should keep shows.
RecordBytes WindowsShare(uint32_t id, char letter) {
  RecordBytes r;
  r.Le32(0, id).Le32(8, 1).Le32(12, 1).Le32(16, 1).Le32(552, 5);
  r.Le32(kPrimary + 4, 0x5A5A5A5A);
  r.Text(kPrimary + kHost, "nasA").Text(kPrimary + kDir, kShare1252);
  r.Text(kPrimary + kDir + 30, "alt");  // behind the terminator: no part of the text
  r.Text(kPrimary + kUserName, kUser1252).Text(kPrimary + kPw, Complemented(kPassword1252));
  r.Le32(kFailover, 1).Text(kFailover + kDir, kFolder1252);
  r.Le32(536, static_cast<uint32_t>(letter)).Le32(540, 1);
  r.Fill(556, 84, 'r');
  return r;
}

// The record as a save writes it unedited: the same bytes, the password field now empty (the
// password moved to the keyring).
RecordBytes SavedUnedited(RecordBytes r) {
  return r.Fill(kPrimary + kPw, 42, '\0');
}

// An action named, started and parametrised in code page 1252.
RecordBytes WindowsAction() {
  RecordBytes a;
  a.Le32(0, 1).Le32(4, 1);
  a.Text(8, "Meldung f\xFCr B\xFCro").Text(42, "/usr/bin/b\xFCro-melden");
  a.Text(298,
         "%DRIVE% \x84"
         "erledigt\x93");
  return a;
}

std::string RecordAt(const std::string& file, int index) {
  return file.substr(static_cast<size_t>(index) * kRecord, kRecord);
}

std::string FieldText(const std::string& record, size_t offset, size_t size) {
  const std::string field = record.substr(offset, size);
  return field.substr(0, field.find('\0'));
}

using dialoginput::Control;
using dialoginput::SwitchTab;
// As typed: QTest's key clicks know no umlauts, so the text goes in as a paste would.
void SetText(QWidget* page, int id, const QString& text) {
  QLineEdit* edit = Control<QLineEdit>(page, id);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  if (!text.isEmpty()) edit->insert(text);
}
// A failed check returns from a script step with the sheet still open: it is closed then, so
// the test ends instead of waiting for its time limit.
auto CloseOnFailure(CShare* sheet) {
  return qScopeGuard([sheet] {
    if (sheet->isVisible()) sheet->reject();
  });
}

}  // namespace

class WindowsTextsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<FakeDriveEnv> world_;
  std::unique_ptr<FakeClock> clock_;
  traytest::SilentLog log_;
  std::unique_ptr<platform::MemoryCredentialStore> store_;
  std::unique_ptr<CShareList> list_;
  std::string file_;  // share.dat as written by hand

  std::string SharePath() const { return folder_->filePath("share.dat").toStdString(); }
  // The share file once the saves the sheet asked for (on the list's worker) are done.
  std::string SavedFile() {
    list_->Save();
    return ReadAll(SharePath());
  }

  // Loads the records into a share list over a network whose share has the names and the
  // password in UTF-8 (a fake share takes only its own user and password), and runs each
  // monitor's start-up and first pass.
  void Load(const std::vector<RecordBytes>& records) {
    folder_ = std::make_unique<QTemporaryDir>();
    world_ = std::make_unique<FakeDriveEnv>();
    clock_ = std::make_unique<FakeClock>();
    store_ = std::make_unique<platform::MemoryCredentialStore>();
    world_->AddHost("nasA");
    world_->AddShare("nasA", Utf8(kShare), Utf8(kUser), Utf8(kPassword));
    world_->AddFolder(Utf8(kFolder));
    file_.clear();
    for (const RecordBytes& r : records) file_ += r.str();
    const std::string dir = folder_->path().toStdString();
    QVERIFY(WriteAll(SharePath(), file_));
    QVERIFY(WriteAll(dir + "/action.dat", WindowsAction().str()));

    ShareListParts parts;
    parts.systemLog = &log_;
    parts.store = store_.get();
    parts.hooks.clock = clock_.get();
    parts.hooks.playSound = [](const std::string&) {};
    list_ = std::make_unique<CShareList>(world_->Env(), parts);
    list_->Actions().Load(dir);
    list_->ApplySettings(4, 0, "", "", "");
    QVERIFY(list_->Load(dir));
    const int count = static_cast<int>(records.size());
    QVERIFY(clock_->Advance(count * 333 + 4100, count));
  }

 private slots:
  void cleanup() {
    list_.reset();
    world_.reset();
    clock_.reset();
    folder_.reset();
  }

  void statusListShowsTheTextsOfTheBoundShare() {
    Load({WindowsShare(1, 'F')});
    // Bound with the share name, the user and the password in UTF-8: the fake share takes no
    // other.
    std::string mapping;
    QVERIFY(list_->DriveOps().QueryMapping('F', mapping));
    QCOMPARE(QString::fromStdString(mapping), QStringLiteral("\\\\nasA\\") + kShare);
    QVERIFY(list_->IsConnected(1));

    CStatusDlg dialog(*list_, 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = uikit::FindControl<QTreeWidget>(&dialog, CStatusDlg::kIdList);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("F:"));
    QCOMPARE(tree->topLevelItem(0)->text(2), QStringLiteral("\\\\nasA\\") + kShare);
    QCOMPARE(tree->topLevelItem(0)->data(0, CStatusDlg::kLampRole).toInt(), 0);
    const QString shot = QStringLiteral(ORBELIN_SHOT_DIR "/windows-texts-status.png");
    QVERIFY(dialog.grab().save(shot));
  }

  void shareSheetShowsTheTexts() {
    Load({WindowsShare(1, 'F')});
    ModalScript script;
    script.On<CShare>([](CShare* sheet) {
      const auto close = CloseOnFailure(sheet);
      QCOMPARE(Control<QLineEdit>(&sheet->share, CShareA::kIdHost)->text(), QStringLiteral("nasA"));
      QCOMPARE(Control<QLineEdit>(&sheet->share, CShareA::kIdDirectory)->text(), kShare);
      QCOMPARE(Control<QLineEdit>(&sheet->share, CShareA::kIdUserName)->text(), kUser);
      QCOMPARE(Control<QLineEdit>(&sheet->share, CShareA::kIdPassword)->text(), kPassword);
      QCOMPARE(Control<QLineEdit>(&sheet->failover, CShareB::kIdDirectory)->text(), kFolder);
      auto* connect = Control<QComboBox>(&sheet->actions, CShareC::kIdConnect);
      QCOMPARE(connect->currentText(), QStringLiteral("Meldung für Büro"));
      SwitchTab(sheet, 0);
      QVERIFY(
          sheet->share.grab().save(QStringLiteral(ORBELIN_SHOT_DIR "/windows-texts-sheet.png")));
      sheet->reject();
    });
    QVERIFY(EditShare(nullptr, *list_, 1));
    QCOMPARE(script.Pending(), 0);
    QCOMPARE(ReadAll(SharePath()), file_);  // a cancelled sheet writes nothing
  }

  // F accepted as it was keeps its bytes; G edited is written in UTF-8, every text of it; the
  // other record of the file is byte for byte what it was.
  void anUneditedRecordKeepsItsBytesAnEditedOneIsUtf8() {
    Load({WindowsShare(1, 'F'), WindowsShare(2, 'G')});
    // The list runs from the highest letter down: G first.
    const std::string before = file_;
    ModalScript unchanged;
    unchanged.On<CShare>([](CShare* sheet) {
      const auto close = CloseOnFailure(sheet);
      SwitchTab(sheet, 3);  // a tab switch enables OK for a complete share
      QVERIFY(sheet->OkButton()->isEnabled());
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(EditShare(nullptr, *list_, 1));
    QCOMPARE(unchanged.Pending(), 0);
    std::string saved = SavedFile();
    QCOMPARE(saved.size(), 2 * kRecord);
    QCOMPARE(RecordAt(saved, 0), SavedUnedited(WindowsShare(2, 'G')).str());
    QCOMPARE(RecordAt(saved, 1), SavedUnedited(WindowsShare(1, 'F')).str());

    ModalScript edit;
    edit.On<CShare>([](CShare* sheet) {
      const auto close = CloseOnFailure(sheet);
      SetText(&sheet->share, CShareA::kIdUserName, QStringLiteral("Jörg"));
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    });
    QVERIFY(EditShare(nullptr, *list_, 2));
    QCOMPARE(edit.Pending(), 0);
    saved = SavedFile();
    QCOMPARE(saved.size(), 2 * kRecord);
    QCOMPARE(RecordAt(saved, 1), SavedUnedited(WindowsShare(1, 'F')).str());
    const std::string g = RecordAt(saved, 0);
    QCOMPARE(FieldText(g, kPrimary + kHost, 34), std::string("nasA"));
    QCOMPARE(FieldText(g, kPrimary + kDir, 130), Utf8(kShare));
    QCOMPARE(FieldText(g, kPrimary + kUserName, 42), Utf8(QStringLiteral("Jörg")));
    QCOMPARE(FieldText(g, kFailover + kDir, 130), Utf8(kFolder));
    // Written whole: zero after each text (the old leftover is gone), the password in the
    // keyring in UTF-8, the bytes no page shows kept.
    QCOMPARE(g.substr(kPrimary + kDir, 130),
             Utf8(kShare) + std::string(130 - Utf8(kShare).size(), '\0'));
    QCOMPARE(g.substr(kPrimary + kPw, 42), std::string(42, '\0'));
    const std::string folder =
        std::filesystem::weakly_canonical(folder_->path().toStdString()).string();
    QCOMPARE(store_->Lookup({folder, 2, platform::SecretTarget::kPrimary}), Utf8(kPassword));
    QCOMPARE(g.substr(556), std::string(84, 'r'));
    QCOMPARE(g.substr(kPrimary + 4, 4), std::string(4, 'Z'));
    // The edited share binds as before: same target, texts now in UTF-8.
    ShareRecord rec{};
    QVERIFY(list_->GetShare(2, &rec));
    QCOMPARE(QString::fromStdString(fixedtext::Raw(rec.primary.directory)), kShare);
    QVERIFY(before != saved);
  }

  // A failover folder of 100 umlauts fits its 130 bytes in code page 1252 but not in UTF-8:
  // the page refuses it as it is left, and a text kept from the record once the user has
  // emptied the field is refused on OK. A shorter folder is taken.
  void aTextTooLongInUtf8IsRefusedNeverCut() {
    RecordBytes h = WindowsShare(3, 'H');
    // Failover is not activated, so the folder may be left empty.
    h.Fill(kFailover + kDir, 130, '\0').Text(kFailover + kDir, "/fake/" + std::string(100, '\xE4'));
    Load({h});
    const QString longFolder = QStringLiteral("/fake/") + QString(100, QChar(0xE4));
    const int asked = uikit::LastQuestion().count;
    // The first show makes every page once; leaving the Failover page refuses its folder.
    uikit::SetNextAnswer(uikit::kAnswerOk);
    ModalScript script;
    script.On<CShare>([&](CShare* sheet) {
      const auto close = CloseOnFailure(sheet);
      QCOMPARE(uikit::LastQuestion().count, asked + 1);
      QCOMPARE(uikit::LastQuestion().text, CDataExchange::TooLongMessage(longFolder, 128));
      QVERIFY(uikit::LastQuestion().text.contains(QStringLiteral("206 bytes")));
      QCOMPARE(sheet->GetActiveIndex(), 1);
      QCOMPARE(Control<QLineEdit>(&sheet->failover, CShareB::kIdDirectory)->text(), longFolder);

      // The folder of a target that is not activated can't be edited until it is.
      auto* activate = Control<QCheckBox>(&sheet->failover, CShareB::kIdActivate);
      activate->click();
      SetText(&sheet->failover, CShareB::kIdDirectory, QString());
      activate->click();
      SwitchTab(sheet, 0);
      QCOMPARE(sheet->GetActiveIndex(), 0);
      QVERIFY(sheet->OkButton()->isEnabled());
      uikit::SetNextAnswer(uikit::kAnswerOk);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      QVERIFY(sheet->isVisible());
      QCOMPARE(uikit::LastQuestion().count, asked + 2);
      QVERIFY2(uikit::LastQuestion().text.contains(QStringLiteral("Failover: Directory")),
               qPrintable(uikit::LastQuestion().text));
      QVERIFY(uikit::LastQuestion().text.contains(QStringLiteral("206 bytes")));

      SwitchTab(sheet, 1);
      activate->click();
      SetText(&sheet->failover, CShareB::kIdDirectory, QStringLiteral("/fake/kürzer"));
      activate->click();
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      QCOMPARE(uikit::LastQuestion().count, asked + 2);
    });
    QVERIFY(EditShare(nullptr, *list_, 3));
    QCOMPARE(script.Pending(), 0);
    const std::string saved = SavedFile();
    QCOMPARE(saved.size(), kRecord);
    QCOMPARE(FieldText(saved, kFailover + kDir, 130), Utf8(QStringLiteral("/fake/kürzer")));
    QCOMPARE(FieldText(saved, kPrimary + kDir, 130), Utf8(kShare));
  }
};

QTEST_MAIN(WindowsTextsTest)
#include "WindowsTextsTest.moc"
