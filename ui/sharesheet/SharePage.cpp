#include "ui/sharesheet/SharePage.h"

#include <QLabel>

#include "core/ShareList.h"
#include "ui/PropertySheet.h"
#include "ui/sharesheet/ShareSheetHost.h"
#include "ui/sharesheet/TargetControls.h"

namespace {

// The share list fills the drive combo through this view of it.
class DriveComboView : public uikit::ComboView<IDriveCombo> {
 public:
  using ComboView::ComboView;
  void ResetContent() override { combo_->clear(); }
};

}  // namespace

CShareA::CShareA() : CPropertyPage(139, tr("  Share  "), 209, 141) {
  // Input controls first, in the template's tab order; the labels follow.
  drive_ = new QComboBox(this);
  uikit::SetControlId(drive_, kIdDrive);
  Place(drive_, 74, 16, 28, 12);
  target_ = new TargetControls(
      this, Units(), {kIdHost, kIdDirectory, kIdUserName, kIdPassword, kIdTest, kIdTestReason},
      {&host, &directory, &userName, &password}, [this] { return initialised_ != 0; },
      [this](bool hostOrDirectory) {
        if (hostOrDirectory) ApplyTestRule();
        ShareSheet()->UpdateOkButton(true);
      });
  hostEdit_ = target_->host;
  directoryEdit_ = target_->directory;
  userNameEdit_ = target_->userName;
  passwordEdit_ = target_->password;
  test_ = target_->test;

  Place(uikit::RightLabel(tr("Drive"), this), 8, 19, 60, 8);
  Place(uikit::RightLabel(tr("Hostname"), this), 8, 38, 60, 8);
  Place(uikit::RightLabel(tr("Directory"), this), 8, 50, 60, 8);
  Place(uikit::RightLabel(tr("Username"), this), 8, 69, 60, 8);
  Place(uikit::RightLabel(tr("Password"), this), 8, 82, 60, 8);

  connect(drive_, &QComboBox::activated, this, [this](int entry) {
    if (!initialised_) return;
    driveLetter = drive_->itemData(entry).toInt();
    ShareSheet()->UpdateOkButton(true);
  });
  connect(test_, &QPushButton::clicked, this, &CShareA::OnTest);
}

IShareSheetHost* CShareA::ShareSheet() const {
  return dynamic_cast<IShareSheetHost*>(Sheet());
}

void CShareA::DoDataExchange(CDataExchange& dx) {
  dx.Text(directoryEdit_, directory, kDirectoryLimit);
  dx.Text(hostEdit_, host, kHostLimit);
  dx.Text(passwordEdit_, password, kPasswordLimit);
  dx.Text(userNameEdit_, userName, kUserNameLimit);
}

bool CShareA::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  IShareSheetHost* sheet = ShareSheet();
  const bool addMode = sheet->GetAddMode() != 0;
  DriveComboView view(drive_);
  const int defaultLetter = sheet->List().FillDriveCombo(view, addMode ? 1 : 0);
  if (addMode) driveLetter = defaultLetter;
  const QString letter = QStringLiteral("%1:").arg(QChar(driveLetter));
  int entry = drive_->findText(letter, Qt::MatchStartsWith);
  // An existing share shows its own letter whatever the letter is bound to now (its failover
  // folder makes it a local disk, which the fill leaves out); the letter cannot be changed.
  if (!addMode && entry < 0 && driveLetter >= 'A' && driveLetter <= 'Z') {
    entry = 0;
    while (entry < drive_->count() && drive_->itemText(entry) < letter) ++entry;
    drive_->insertItem(entry, letter, driveLetter);
  }
  // In add mode only a free letter can be chosen: none there leaves the combo without a selection.
  drive_->setCurrentIndex(entry);
  if (!addMode) drive_->setEnabled(false);
  target_->ShowTestIcon(uikit::kIconQuery);
  initialised_ = 1;
  return true;
}

void CShareA::OnShowWindow(bool /*show*/) {
  if (!initialised_) return;
  ApplyTestRule();
  ShareSheet()->UpdateOkButton(true);
}

void CShareA::ApplyTestRule() {
  if (!initialised_) return;
  // A test that runs keeps its button until its result is shown.
  test_->setEnabled(TargetTestAllowed(true, true, host, directory) && !target_->TestRunning());
}

void CShareA::OnTest() {
  if (!initialised_) return;
  CShareList& list = ShareSheet()->List();
  target_->RunTest(
      [&list, h = host, d = directory, u = userName, p = password](CShareList::CheckDone done) {
        list.CheckShareAsync(h, d, u, p, std::move(done));
      },
      [this] { ApplyTestRule(); });
}

bool CShareA::TestRunning() const {
  return target_->TestRunning();
}

int CShareA::TestIcon() const {
  return target_->TestIcon();
}
