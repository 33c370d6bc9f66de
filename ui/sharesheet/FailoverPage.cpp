/*
 * Lets the user define a second target for a drive, a remote share or a local folder, and test it.
 * TargetControls supplies the text fields and the test button and calls back after edits, while
 * this page handles the switch, the type and the folder button. Changing the switch or the type
 * decides again which controls are usable, and the sheet is then asked to work out its OK button.
 * User handlers wait for OnInitDialog to set initialised_, and the page must sit in a sheet that
 * implements IShareSheetHost.
 */
#include "ui/sharesheet/FailoverPage.h"

#include <QLabel>

#include "core/ShareList.h"
#include "ui/PropertySheet.h"
#include "ui/sharesheet/ShareSheetHost.h"
#include "ui/sharesheet/TargetControls.h"

CShareB::CShareB() : CPropertyPage(140, tr("  Failover  "), 209, 143) {
  activate_ = new QCheckBox(tr("&Activate"), this);
  uikit::SetControlId(activate_, kIdActivate);
  Place(activate_, 11, 4, 47, 10);
  type_ = new QComboBox(this);
  uikit::SetControlId(type_, kIdType);
  // The same two entries in every language.
  type_->addItem(QStringLiteral("Remote"));
  // The combo's index is stored as type, so the entry order must match the Type enum: 0 is
  // kRemote, 1 is kLocal.
  type_->addItem(QStringLiteral("Lokal"));
  Place(type_, 74, 16, 48, 12);
  target_ = new TargetControls(
      this, Units(), {kIdHost, kIdDirectory, kIdUserName, kIdPassword, kIdTest, kIdTestReason},
      {&host, &directory, &userName, &password}, [this] { return initialised_ != 0; },
      [this](bool hostOrDirectory) {
        // The test rule reads host and directory but not the credentials, so a changed user name
        // or password needs no new decision about the test button.
        if (hostOrDirectory) ApplyTestRule();
        ShareSheet()->UpdateOkButton(true);
      });
  // These pointers refer to widgets that target_ created, so target_ has to be built first.
  hostEdit_ = target_->host;
  directoryEdit_ = target_->directory;
  userNameEdit_ = target_->userName;
  passwordEdit_ = target_->password;
  test_ = target_->test;
  // A local folder is chosen like the other paths: the "..." beside its field, which gives up
  // the room it needs.
  Place(directoryEdit_, 74, 48, 74, 12);
  browse_ = new QPushButton(QStringLiteral("..."), this);
  uikit::SetControlId(browse_, kIdBrowseFolder);
  Place(browse_, 150, 48, 16, 12);
  connect(browse_, &QPushButton::clicked, this, &CShareB::OnBrowse);

  Place(uikit::RightLabel(tr("Type"), this), 48, 19, 20, 8);
  Place(uikit::RightLabel(tr("Hostname"), this), 8, 38, 60, 8);
  Place(uikit::RightLabel(tr("Directory"), this), 8, 50, 60, 8);
  Place(uikit::RightLabel(tr("Username"), this), 8, 69, 60, 8);
  Place(uikit::RightLabel(tr("Password"), this), 8, 82, 60, 8);

  connect(activate_, &QCheckBox::clicked, this, [this](bool checked) {
    if (!initialised_) return;
    activated = checked ? 1 : 0;
    target_->ClearReason();
    ApplyControlRule();
    ShareSheet()->UpdateOkButton(true);
  });
  connect(type_, &QComboBox::activated, this, [this](int entry) {
    if (!initialised_) return;
    type = entry;
    target_->ClearReason();
    ApplyControlRule();
    (type == kLocal ? directoryEdit_ : hostEdit_)->setFocus();
    ShareSheet()->UpdateOkButton(true);
  });
  connect(test_, &QPushButton::clicked, this, &CShareB::OnTest);
}

IShareSheetHost* CShareB::ShareSheet() const {
  return dynamic_cast<IShareSheetHost*>(Sheet());
}

void CShareB::DoDataExchange(CDataExchange& dx) {
  dx.Text(directoryEdit_, directory, kDirectoryLimit);
  dx.Check(activate_, activated);
  dx.Text(hostEdit_, host, kHostLimit);
  dx.Text(passwordEdit_, password, kPasswordLimit);
  dx.ComboIndex(type_, type);
  dx.Text(userNameEdit_, userName, kUserNameLimit);
}

bool CShareB::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  target_->ShowTestIcon(uikit::kIconQuery);
  activate_->setChecked(activated != 0);
  // With two entries, a stored type of 2 or more, or a negative one, gives -1 and shows no
  // selection.
  type_->setCurrentIndex(type >= 0 && type < type_->count() ? type : -1);
  hostEdit_->setText(QString::fromStdString(host));
  directoryEdit_->setText(QString::fromStdString(directory));
  userNameEdit_->setText(QString::fromStdString(userName));
  passwordEdit_->setText(QString::fromStdString(password));
  initialised_ = 1;
  return true;
}

void CShareB::OnShowWindow(bool /*show*/) {
  if (!initialised_) return;
  ApplyControlRule();
  ShareSheet()->UpdateOkButton(true);
}

void CShareB::ApplyControlRule() {
  if (!initialised_) return;
  // With activated 1 and type 1, the type, directory and browse controls are usable and host, user
  // name and password are not; with type 0 the browse button is off and the other five are on.
  // With activated 0 all of them are off. Disabling leaves the texts in place, so they return when
  // the target is ticked again.
  const bool on = activated != 0;
  type_->setEnabled(on);
  directoryEdit_->setEnabled(on);
  ApplyTestRule();
  // A local folder needs neither host nor credentials.
  const bool remote = on && type != kLocal;
  hostEdit_->setEnabled(remote);
  userNameEdit_->setEnabled(remote);
  passwordEdit_->setEnabled(remote);
  browse_->setEnabled(on && type == kLocal);
}

void CShareB::OnBrowse() {
  if (!initialised_ || activated == 0 || type != kLocal) return;
  const QString chosen = uikit::AskFolderName(this, QString(), directoryEdit_->text());
  // An empty answer means no folder was chosen, and the field keeps its present text.
  if (chosen.isEmpty()) return;
  // The field's own change takes it over; a path over the limit is refused when the page is left.
  directoryEdit_->setText(chosen);
}

// The same rule as the control rule's, also after an edit: an unticked target never tests.
void CShareB::ApplyTestRule() {
  // A test that runs keeps its button until its result is shown.
  test_->setEnabled(TargetTestAllowed(activated != 0, type == kRemote, host, directory) &&
                    !target_->TestRunning());
}

void CShareB::OnTest() {
  if (!initialised_) return;
  CShareList& list = ShareSheet()->List();
  const bool local = type == kLocal;
  // The texts are captured by value, so edits made while the test runs do not alter what is being
  // tested. The list is captured by reference and has to outlive the call. The second callback
  // decides the button's state again, because ApplyTestRule holds it disabled while a test runs.
  target_->RunTest(
      [&list, local, h = host, d = directory, u = userName,
       p = password](CShareList::CheckDone done) {
        if (local) {
          list.CheckFolderAsync(d, std::move(done));
        } else {
          list.CheckShareAsync(h, d, u, p, std::move(done));
        }
      },
      [this] { ApplyTestRule(); });
}

bool CShareB::TestRunning() const {
  return target_->TestRunning();
}

int CShareB::TestIcon() const {
  return target_->TestIcon();
}
