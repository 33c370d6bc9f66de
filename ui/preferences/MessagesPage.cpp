/*
 * Collects the sound and protocol settings in public fields that the controls keep up to date. The
 * control handlers do nothing until OnInitDialog has copied the fields into the controls; from
 * then on they store the user's change in its field and tell the sheet, which judges OK from the
 * fields. ApplyEnablingRules reads the same fields to decide which controls accept input, so a
 * handler must store its field before it calls ApplyEnablingRules or the sheet.
 */
#include "ui/preferences/MessagesPage.h"

#include <QGroupBox>
#include <QLabel>

#include "platform/SystemLog.h"
#include "ui/PropertySheet.h"
#include "ui/Strings.h"

CSetupA::CSetupA() : CPropertyPage(145, tr("  Messages  "), 209, 141) {
  auto* soundGroup = new QGroupBox(this);
  Place(soundGroup, 5, 10, 195, 59);
  auto* logGroup = new QGroupBox(this);
  Place(logGroup, 5, 78, 195, 49);
  // The check boxes sit on the group boxes' upper edges.
  sound_ = new QCheckBox(tr("Sound"), this);
  uikit::SetControlId(sound_, kIdSound);
  // The opaque background hides the group box's edge line, which would otherwise run through the
  // check box's text.
  sound_->setAutoFillBackground(true);
  Place(sound_, 11, 10, 56, 10);
  protocol_ = new QCheckBox(tr("Protocol"), this);
  uikit::SetControlId(protocol_, kIdProtocol);
  protocol_->setAutoFillBackground(true);
  Place(protocol_, 11, 78, 43, 10);

  Place(uikit::RightLabel(tr("Connect"), this), 28, 26, 42, 8);
  connectEdit_ = PathEdit(kIdConnectSound, &connectSound);
  Place(connectEdit_, 74, 24, 88, 12);
  connectBrowse_ = new QPushButton(QStringLiteral("..."), this);
  uikit::SetControlId(connectBrowse_, kIdBrowseConnect);
  Place(connectBrowse_, 164, 24, 18, 12);
  Place(uikit::RightLabel(tr("Failover"), this), 28, 38, 42, 8);
  failoverEdit_ = PathEdit(kIdFailoverSound, &failoverSound);
  Place(failoverEdit_, 74, 36, 88, 12);
  failoverBrowse_ = new QPushButton(QStringLiteral("..."), this);
  uikit::SetControlId(failoverBrowse_, kIdBrowseFailover);
  Place(failoverBrowse_, 164, 36, 18, 12);
  Place(uikit::RightLabel(tr("Error"), this), 28, 51, 42, 8);
  errorEdit_ = PathEdit(kIdErrorSound, &errorSound);
  Place(errorEdit_, 74, 49, 88, 12);
  errorBrowse_ = new QPushButton(QStringLiteral("..."), this);
  uikit::SetControlId(errorBrowse_, kIdBrowseError);
  Place(errorBrowse_, 164, 49, 18, 12);
  Place(uikit::RightLabel(tr("Type"), this), 28, 95, 42, 8);
  logType_ = new QComboBox(this);
  uikit::SetControlId(logType_, kIdLogType);
  // The entry order is part of the stored value: 0 means file, and both ApplyEnablingRules and the
  // sheet's OK check test for it.
  logType_->addItem(tr("File"));
  logType_->addItem(tr("Eventlog"));
  Place(logType_, 74, 93, 88, 12);
  Place(uikit::RightLabel(tr("Output"), this), 28, 107, 42, 8);
  logFileEdit_ = PathEdit(kIdLogFile, &logFile);
  Place(logFileEdit_, 74, 106, 88, 12);
  logBrowse_ = new QPushButton(QStringLiteral("..."), this);
  uikit::SetControlId(logBrowse_, kIdBrowseLog);
  Place(logBrowse_, 163, 106, 18, 12);

  // Builds a handler that holds the field's address by value, so it outlives this local. The
  // fields live as long as the page that receives the signal.
  const auto tick = [this](int* value) {
    return [this, value](bool checked) {
      if (!initialised_) return;
      *value = checked ? 1 : 0;
      ApplyEnablingRules();
      Sheet()->PageChanged();
    };
  };
  connect(sound_, &QCheckBox::clicked, this, tick(&sound));
  connect(protocol_, &QCheckBox::clicked, this, tick(&protocol));
  connect(logType_, &QComboBox::activated, this, [this](int entry) {
    if (!initialised_) return;
    logType = entry;
    Sheet()->PageChanged();
    ApplyEnablingRules();
  });
  connect(connectBrowse_, &QPushButton::clicked, this,
          [this] { Browse(connectEdit_, &connectSound, true); });
  connect(failoverBrowse_, &QPushButton::clicked, this,
          [this] { Browse(failoverEdit_, &failoverSound, true); });
  connect(errorBrowse_, &QPushButton::clicked, this,
          [this] { Browse(errorEdit_, &errorSound, true); });
  connect(logBrowse_, &QPushButton::clicked, this,
          [this] { Browse(logFileEdit_, &logFile, false); });
}

// textChanged also fires when code calls setText, not just when the user types. The initialised_
// guard therefore keeps the first fill in OnInitDialog from counting as a user change, which could
// enable OK too early.
QLineEdit* CSetupA::PathEdit(int id, std::string* field) {
  auto* edit = new QLineEdit(this);
  uikit::SetControlId(edit, id);
  connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
    if (!initialised_) return;
    *field = text.toStdString();
    Sheet()->PageChanged();
  });
  return edit;
}

void CSetupA::DoDataExchange(CDataExchange& dx) {
  dx.Text(errorEdit_, errorSound, kPathLimit);
  dx.Text(failoverEdit_, failoverSound, kPathLimit);
  dx.Check(protocol_, protocol);
  dx.Text(logFileEdit_, logFile, kPathLimit);
  dx.Check(sound_, sound);
  dx.Text(connectEdit_, connectSound, kPathLimit);
  dx.ComboIndex(logType_, logType);
}

bool CSetupA::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  systemLog_ = platform::SystemLogReachable();
  logFileEdit_->setText(QString::fromStdString(logFile));
  failoverEdit_->setText(QString::fromStdString(failoverSound));
  errorEdit_->setText(QString::fromStdString(errorSound));
  connectEdit_->setText(QString::fromStdString(connectSound));
  protocol_->setChecked(protocol != 0);
  sound_->setChecked(sound != 0);
  // A stored type other than 0 or 1 selects nothing.
  logType_->setCurrentIndex(logType >= 0 && logType < logType_->count() ? logType : -1);
  initialised_ = 1;
  return true;
}

void CSetupA::OnShowWindow(bool /*show*/) {
  ApplyEnablingRules();
}

// Protocol 1 with logType 0 enables the log file and its browse button; choosing entry 1 disables
// both but leaves the type combo enabled if the system log is reachable. The sound switch governs
// the three sound files and their browse buttons, independently of the protocol.
void CSetupA::ApplyEnablingRules() {
  if (!initialised_) return;
  const bool logToFile = protocol != 0 && logType == 0;
  logFileEdit_->setEnabled(logToFile);
  logBrowse_->setEnabled(logToFile);
  logType_->setEnabled(protocol != 0 && systemLog_);
  const bool sounds = sound != 0;
  for (QWidget* control :
       {static_cast<QWidget*>(connectEdit_), static_cast<QWidget*>(failoverEdit_),
        static_cast<QWidget*>(errorEdit_), static_cast<QWidget*>(connectBrowse_),
        static_cast<QWidget*>(failoverBrowse_), static_cast<QWidget*>(errorBrowse_)}) {
    control->setEnabled(sounds);
  }
}

void CSetupA::Browse(QLineEdit* edit, std::string* field, bool mustExist) {
  if (!initialised_) return;
  // A sound must exist; the log file need not, and an existing one is appended to.
  const QString chosen =
      mustExist ? uikit::AskOpenFileName(this, QString(), edit->text(),
                                         strings::Get(strings::kSoundFilter))
                : uikit::AskSaveFileName(this, QString(), edit->text(),
                                         strings::Get(strings::kLogFilter), QStringLiteral("log"));
  // An empty result leaves both the field and the edit as they were.
  if (chosen.isEmpty()) return;
  *field = chosen.toStdString();
  // A path over the field's limit is shown whole; leaving the page refuses it.
  edit->setText(chosen);
  // setText emits no textChanged when the text is the same, so the sheet is told here as well:
  // picking the same file again still counts as a change.
  Sheet()->PageChanged();
}
