/*
 * Keeps `description` and its field in agreement: initialisation and each show fill the field from
 * the string, and typing flows back into it and decides whether Next is enabled.
 */
#include "ui/wizard/DescriptionStep.h"

#include "ui/DataExchange.h"

CActionWizardA::CActionWizardA(QWidget* parent) : CWizardStep(tr("Action Wizzard"), parent) {
  AddLabel(tr("This wizzard will help you to create actions\nwhich can be used for failover "
              "scenarios\nor events."),
           99, 34, 158, 35);
  AddLabel(tr("Please enter a short description\nfor this action:"), 99, 74, 146, 20);
  edit_ = new QLineEdit(this);
  uikit::SetControlId(edit_, kIdDescription);
  Place(edit_, 100, 102, 142, 12);
  AddButtons(tr("Next >"));
  connect(edit_, &QLineEdit::textChanged, this, &CActionWizardA::OnDescriptionChanged);
}

void CActionWizardA::OnInitDialog() {
  CDataExchange dx(this, false);
  dx.Text(edit_, description, kDescriptionLimit);
  heading_->SetFontSize(18);
  back_->setEnabled(false);
  initialised_ = true;
}

// Runs on hiding as well, as the flag is ignored.
void CActionWizardA::OnShowWindow(bool /*show*/) {
  if (!initialised_) return;
  // setText resets the field's modified flag, so the change handler does not store this text
  // again.
  edit_->setText(QString::fromStdString(description));
  // Needed on its own, because setText with unchanged text emits no signal.
  ApplyNextRule();
  edit_->setFocus();
  edit_->selectAll();
}

void CActionWizardA::OnDescriptionChanged() {
  // Only the user's typing is taken: text the step puts back itself is the stored one.
  if (initialised_ && edit_->isModified()) description = edit_->text().toStdString();
  ApplyNextRule();
}

void CActionWizardA::ApplyNextRule() {
  default_->setEnabled(!edit_->text().isEmpty());
}
