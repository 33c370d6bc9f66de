/*
 * Lets the user pick one action each for connect, failover and error. OnInitDialog fills the
 * combos from the live action list and turns the three stored identifiers into entry numbers;
 * after that a choice writes its entry straight into the field and asks the sheet to update OK.
 */
#include "ui/sharesheet/ActionsPage.h"

#include <QLabel>

#include "core/ShareList.h"
#include "ui/PropertySheet.h"
#include "ui/Strings.h"
#include "ui/sharesheet/ShareSheetHost.h"

CShareC::CShareC() : CPropertyPage(142, tr("  Actions  "), 209, 142) {
  connect_ = new QComboBox(this);
  uikit::SetControlId(connect_, kIdConnect);
  Place(connect_, 74, 16, 107, 12);
  failover_ = new QComboBox(this);
  uikit::SetControlId(failover_, kIdFailover);
  Place(failover_, 74, 29, 107, 12);
  error_ = new QComboBox(this);
  uikit::SetControlId(error_, kIdError);
  Place(error_, 74, 42, 107, 12);
  Place(uikit::RightLabel(tr("Connect"), this), 9, 19, 60, 8);
  Place(uikit::RightLabel(tr("Failover"), this), 9, 32, 60, 8);
  Place(uikit::RightLabel(tr("Error"), this), 9, 45, 60, 8);

  const auto choose = [this](int* value) {
    return [this, value](int entry) {
      if (!initialised_) return;
      *value = entry;
      ShareSheet()->UpdateOkButton(true);
    };
  };
  connect(connect_, &QComboBox::activated, this, choose(&connectAction));
  connect(failover_, &QComboBox::activated, this, choose(&failoverAction));
  connect(error_, &QComboBox::activated, this, choose(&errorAction));
}

// The sheet that holds this page must also implement IShareSheetHost, because the callers use the
// result directly.
IShareSheetHost* CShareC::ShareSheet() const {
  return dynamic_cast<IShareSheetHost*>(Sheet());
}

void CShareC::DoDataExchange(CDataExchange& dx) {
  dx.ComboIndex(error_, errorAction);
  dx.ComboIndex(connect_, connectAction);
  dx.ComboIndex(failover_, failoverAction);
}

bool CShareC::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  CActionList& actions = ShareSheet()->List().Actions();
  const std::string none = strings::Get(strings::kNoAction).toStdString();
  // The three combos list the same entries, so the action list's map of the last fill serves all.
  const std::pair<QComboBox*, int*> combos[] = {
      {connect_, &connectAction}, {failover_, &failoverAction}, {error_, &errorAction}};
  // Filling must precede EntryOfId, which looks the identifier up in the map of that fill. The
  // loop must run only once: a second pass would take the entries for identifiers.
  for (const auto& [combo, value] : combos) {
    combo->clear();
    uikit::ComboView<IActionCombo> view(combo);
    actions.FillCombo(view, none);
    // A removed action is no longer listed and falls back to "- none -".
    if (*value > 0) *value = actions.EntryOfId(*value);
  }
  for (const auto& [combo, value] : combos) {
    // An entry outside the combo's range shows no selection.
    combo->setCurrentIndex(*value >= 0 && *value < combo->count() ? *value : -1);
  }
  initialised_ = 1;
  return true;
}

void CShareC::OnShowWindow(bool /*show*/) {
  if (!initialised_) return;
  ShareSheet()->UpdateOkButton(true);
}
