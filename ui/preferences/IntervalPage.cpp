/*
 * Offers the interval as a combo entry and reports the user's choice to the sheet.
 */
#include "ui/preferences/IntervalPage.h"

#include <QLabel>

#include "ui/PropertySheet.h"

CSetupC::CSetupC() : CPropertyPage(147, tr(" Interval  "), 209, 141) {
  interval_ = new QComboBox(this);
  uikit::SetControlId(interval_, kIdInterval);
  for (int seconds = kFirstSeconds; seconds <= kLastSeconds; ++seconds) {
    interval_->addItem(QString::number(seconds));
  }
  Place(interval_, 73, 14, 29, 12);
  auto* label = new QLabel(tr("Checkinterval"), this);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Place(label, 10, 16, 60, 8);
  Place(new QLabel(tr("sec."), this), 106, 16, 55, 8);

  connect(interval_, &QComboBox::activated, this, [this](int entry) {
    if (!initialised_) return;
    intervalIndex = entry;
    Sheet()->PageChanged();
  });
}

void CSetupC::DoDataExchange(CDataExchange& dx) {
  dx.ComboIndex(interval_, intervalIndex);
}

bool CSetupC::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Nine entries give indexes 0 to 8. A stored interval of 15 seconds arrives as index 13, so the
  // combo shows no selection instead of a wrong value.
  interval_->setCurrentIndex(
      intervalIndex >= 0 && intervalIndex < interval_->count() ? intervalIndex : -1);
  initialised_ = 1;
  return true;
}
