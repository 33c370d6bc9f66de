/*
 * Holds the program, its parameters and the minimize choice in members that follow the controls on
 * every change. Initialisation and each show copy the members into the controls, so the values
 * survive a move to step 1 and back. Typing and browsing both end in ApplyFinishRule, which alone
 * switches the Finish button.
 */
#include "ui/wizard/ProgramStep.h"

#include <QLabel>

#include "ui/DataExchange.h"
#include "ui/Strings.h"
#include "ui/TextLimit.h"

CActionWizardB::CActionWizardB(QWidget* parent) : CWizardStep(tr("Action wizzard"), parent) {
  AddLabel(tr("Please specify a program and the associated\nparameters:"), 99, 34, 158, 23);
  AddLabel(tr("Program"), 99, 60, 44, 8);
  program_ = new QLineEdit(this);
  uikit::SetControlId(program_, kIdProgram);
  Place(program_, 99, 71, 122, 12);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  uikit::SetControlId(browse, kIdBrowse);
  Place(browse, 223, 71, 18, 11);
  AddLabel(tr("Parameters"), 99, 89, 44, 8);
  parameters_ = new QLineEdit(this);
  uikit::SetControlId(parameters_, kIdParameters);
  Place(parameters_, 99, 99, 142, 12);
  minimize_ = new QCheckBox(tr("Minimize"), this);
  uikit::SetControlId(minimize_, kIdMinimize);
  Place(minimize_, 191, 117, 49, 10);
  // Must precede the connections below, whose handlers reach `default_` through ApplyFinishRule.
  AddButtons(tr("Finish"));

  connect(program_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (initialised_) program = text.toStdString();
    ApplyFinishRule();
  });
  connect(parameters_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (initialised_) parameters = text.toStdString();
    ApplyFinishRule();
  });
  // clicked comes from the user only; setChecked does not emit it, so refilling the box never
  // writes `minimize`.
  connect(minimize_, &QCheckBox::clicked, this, [this](bool checked) {
    if (initialised_) minimize = checked ? 1 : 0;
  });
  connect(browse, &QPushButton::clicked, this, &CActionWizardB::OnBrowse);
}

QString CActionWizardB::PathTooLongMessage() {
  return tr("The path of the chosen program is longer than %1 characters.\n"
            "An action cannot start it; please choose a program with a shorter path.")
      .arg(kTextLimit);
}

void CActionWizardB::OnInitDialog() {
  CDataExchange dx(this, false);
  dx.Text(parameters_, parameters, kTextLimit);
  dx.Text(program_, program, kTextLimit);
  dx.Check(minimize_, minimize);
  heading_->SetFontSize(18);
  // Set after the fill, so on the first visit the signals it raises do not write back into the
  // members.
  initialised_ = true;
}

void CActionWizardB::OnShowWindow(bool /*show*/) {
  if (!initialised_) return;
  program_->setText(QString::fromStdString(program));
  parameters_->setText(QString::fromStdString(parameters));
  minimize_->setChecked(minimize != 0);
  ApplyFinishRule();
  program_->setFocus();
  program_->selectAll();
}

// Nothing has to be saved here, since the handlers have stored each change already.
void CActionWizardB::OnBack() {
  done(kResultBack);
}

// An empty choice or a refused one returns before any member is written. The limit is inclusive: a
// path that CTextLimit::Bytes counts as 255 is taken, one of 256 is refused.
void CActionWizardB::OnBrowse() {
  if (!initialised_) return;
  // The chooser starts on the files that may run, then all files; the table's filters, which
  // name Windows' program files, come last.
  const QString chosen = uikit::AskProgramFileName(this, windowTitle(), QString(),
                                                   strings::Get(strings::kProgramFilter));
  if (chosen.isEmpty()) return;
  if (CTextLimit::Bytes(chosen) > kTextLimit) {
    uikit::Ask(this, PathTooLongMessage(), windowTitle(), uikit::Buttons::kOk,
               uikit::Icon::kExclamation);
    return;
  }
  program = chosen.toStdString();
  program_->setText(chosen);
  ApplyFinishRule();
}

// Both fields must hold text: a program with empty parameters keeps Finish disabled, while a
// single space counts as text.
void CActionWizardB::ApplyFinishRule() {
  default_->setEnabled(!program_->text().isEmpty() && !parameters_->text().isEmpty());
}
