/*
 * Keeps the command text and the minimize flag in step with their two controls and tells the sheet
 * about each change the user makes.
 */
#include "ui/preferences/NasPage.h"

#include <QLabel>

#include "ui/PropertySheet.h"

CSetupD::CSetupD() : CPropertyPage(167, tr(" NAS "), 209, 141) {
  Place(new QLabel(tr("Shutdown"), this), 19, 16, 60, 8);
  command_ = new QLineEdit(this);
  uikit::SetControlId(command_, kIdCommand);
  Place(command_, 20, 27, 175, 12);
  minimize_ = new QCheckBox(tr("Minimize"), this);
  uikit::SetControlId(minimize_, kIdMinimize);
  Place(minimize_, 145, 44, 49, 10);

  connect(command_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!initialised_) return;
    command = text.toStdString();
    Sheet()->PageChanged();
  });
  connect(minimize_, &QCheckBox::clicked, this, [this](bool checked) {
    if (!initialised_) return;
    minimize = checked ? 1 : 0;
    Sheet()->PageChanged();
  });
}

void CSetupD::DoDataExchange(CDataExchange& dx) {
  dx.Text(command_, command, kCommandLimit);
  dx.Check(minimize_, minimize);
}

bool CSetupD::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  command_->setText(QString::fromStdString(command));
  minimize_->setChecked(minimize != 0);
  // Set after both controls are filled: setText emits textChanged, and the handler would otherwise
  // report the loaded command as a user change.
  initialised_ = 1;
  return true;
}
