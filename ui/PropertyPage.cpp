/*
 * Carries a page through its life: Create initialises it once, activation loads the controls from
 * the members, and leaving saves them back. Both directions go through UpdateData and
 * DoDataExchange, so one exchange routine serves loading and saving.
 */
#include "ui/PropertyPage.h"

#include <QHideEvent>
#include <QShowEvent>

CPropertyPage::CPropertyPage(int templateId, const QString& caption, int widthDlu, int heightDlu)
    : templateId_(templateId),
      caption_(caption),
      units_(uikit::MeasureBaseUnits(uikit::DialogFont())) {
  setFont(uikit::DialogFont());
  setFixedSize(uikit::DluToPixelsX(units_, widthDlu), uikit::DluToPixelsY(units_, heightDlu));
}

void CPropertyPage::Create() {
  if (created_) return;
  // Set before the initialisation, so a nested call to Create returns at once.
  created_ = true;
  OnInitDialog();
}

void CPropertyPage::OnSetActive() {
  UpdateData(false);
}

bool CPropertyPage::OnKillActive() {
  // A page never created has nothing to save and may be left; otherwise a refused text gives
  // false.
  return !created_ || UpdateData(true);
}

bool CPropertyPage::OnInitDialog() {
  return UpdateData(false);
}

void CPropertyPage::DoDataExchange(CDataExchange& /*dx*/) {}

void CPropertyPage::OnShowWindow(bool /*show*/) {}

bool CPropertyPage::UpdateData(bool save) {
  // A new exchange for each run, so an earlier refusal does not block the next attempt.
  CDataExchange dx(this, save);
  DoDataExchange(dx);
  return !dx.Failed();
}

void CPropertyPage::Place(QWidget* control, int x, int y, int width, int height) const {
  uikit::Place(control, units_, x, y, width, height);
}

void CPropertyPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  OnShowWindow(true);
}

void CPropertyPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  OnShowWindow(false);
}
