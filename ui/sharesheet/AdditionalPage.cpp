/*
 * Builds a page with three share options and a drive-space check, and keeps their values in public
 * int fields that the sheet can load beforehand and reads back on OK. A user's click or choice
 * writes straight to its field and then has the sheet work out its OK button again. OnInitDialog
 * copies the fields to the controls and sets initialised_; until then the handlers and the
 * threshold rule return without acting.
 */
#include "ui/sharesheet/AdditionalPage.h"

#include <QLabel>

#include "ui/PropertySheet.h"
#include "ui/sharesheet/ShareSheetHost.h"

CShareD::CShareD() : CPropertyPage(165, tr("  Additional  "), 209, 142) {
  autostart_ = new QCheckBox(tr("&Autostart"), this);
  uikit::SetControlId(autostart_, kIdAutostart);
  Place(autostart_, 11, 10, 44, 10);
  messages_ = new QCheckBox(tr("&Messages"), this);
  uikit::SetControlId(messages_, kIdMessages);
  Place(messages_, 11, 23, 51, 10);
  reconnect_ = new QCheckBox(tr("&Reconnect if available"), this);
  uikit::SetControlId(reconnect_, kIdReconnect);
  Place(reconnect_, 11, 36, 107, 10);
  checkSpace_ = new QCheckBox(tr("&Check drive space"), this);
  uikit::SetControlId(checkSpace_, kIdCheckSpace);
  Place(checkSpace_, 11, 57, 81, 10);
  threshold_ = new QComboBox(this);
  uikit::SetControlId(threshold_, kIdThreshold);
  // The position in this list, not the percentage, is what threshold holds: picking "15%" stores
  // 6, so reordering or inserting entries would change what stored records mean.
  for (const char* entry : {"1%", "2%", "3%", "4%", "5%", "10%", "15%", "20%", "25%", "30%", "35%",
                            "40%", "45%", "50%"}) {
    threshold_->addItem(QString::fromLatin1(entry));
  }
  Place(threshold_, 105, 54, 36, 12);
  auto* free = new QLabel(tr("free"), this);
  Place(free, 145, 57, 18, 8);

  const auto tick = [this](int* value, bool rule) {
    return [this, value, rule](bool checked) {
      if (!initialised_) return;
      *value = checked ? 1 : 0;
      if (rule) ApplyThresholdRule();
      ShareSheet()->UpdateOkButton(true);
    };
  };
  // Qt emits clicked and activated for user action, not for setChecked or setCurrentIndex, so
  // filling the controls in OnInitDialog does not count as a change.
  connect(checkSpace_, &QCheckBox::clicked, this, tick(&checkSpace, true));
  connect(autostart_, &QCheckBox::clicked, this, tick(&autostart, false));
  connect(messages_, &QCheckBox::clicked, this, tick(&messages, false));
  connect(reconnect_, &QCheckBox::clicked, this, tick(&reconnect, false));
  connect(threshold_, &QComboBox::activated, this, [this](int entry) {
    if (!initialised_) return;
    threshold = entry;
    ShareSheet()->UpdateOkButton(true);
  });
}

IShareSheetHost* CShareD::ShareSheet() const {
  return dynamic_cast<IShareSheetHost*>(Sheet());
}

void CShareD::DoDataExchange(CDataExchange& dx) {
  dx.Check(autostart_, autostart);
  dx.Check(checkSpace_, checkSpace);
  dx.ComboIndex(threshold_, threshold);
  dx.Check(messages_, messages);
  dx.Check(reconnect_, reconnect);
}

bool CShareD::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // An index outside 0 to 13 becomes -1, which shows no selection; 14, for instance, has no entry.
  threshold_->setCurrentIndex(threshold >= 0 && threshold < threshold_->count() ? threshold : -1);
  reconnect_->setChecked(reconnect != 0);
  autostart_->setChecked(autostart != 0);
  checkSpace_->setChecked(checkSpace != 0);
  messages_->setChecked(messages != 0);
  initialised_ = 1;
  return true;
}

void CShareD::OnShowWindow(bool /*show*/) {
  if (!initialised_) return;
  ApplyThresholdRule();
  ShareSheet()->UpdateOkButton(true);
}

void CShareD::ApplyThresholdRule() {
  if (!initialised_) return;
  // The chosen threshold stays selected, and stored, while the check is off.
  threshold_->setEnabled(checkSpace != 0);
}
