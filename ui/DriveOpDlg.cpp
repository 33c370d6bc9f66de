#include "ui/DriveOpDlg.h"

#include <QCoreApplication>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

#include "core/ShareList.h"
#include "ui/Strings.h"
#include "ui/TextFit.h"
#include "ui/UiKit.h"

CDriveOpDlg::CDriveOpDlg(CShareList& list, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint), list_(list) {
  setModal(true);
  setFont(uikit::DialogFont());
  const uikit::BaseUnits units = uikit::MeasureBaseUnits(font());
  setFixedSize(uikit::DluToPixelsX(units, 141), uikit::DluToPixelsY(units, 22));

  icon_ = new QLabel(this);
  uikit::SetControlId(icon_, kIdIcon);
  uikit::Place(icon_, units, 4, 2, 20, 20);
  icon_->setAlignment(Qt::AlignCenter);
  SetIcon(uikit::kIconQuery);

  text_ = new QLabel(this);
  uikit::SetControlId(text_, kIdText);
  uikit::Place(text_, units, 34, 1, 102, 19);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  text_->setTextFormat(Qt::PlainText);
  // The template's text is two lines high: a long status line wraps.
  text_->setWordWrap(true);

  initialised_ = 1;
}

void CDriveOpDlg::SetShare(int shareId, char driveLetter) {
  shareId_ = shareId;
  driveLetter_ = driveLetter;
}

void CDriveOpDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show starts the sequence: it must never run a second disconnect.
  if (started_ || event->spontaneous()) return;
  started_ = true;
  if (initialised_) SetText(strings::Format(strings::kDetectStatus, driveLetter_));
  raise();
  activateWindow();
  PostStep(0, 0);
}

void CDriveOpDlg::reject() {
  // Escape does not end the sequence; the popup closes itself after its last step.
}

void CDriveOpDlg::PostStep(int step, int delayMs) {
  // A timer instead of sleeping between steps, so the popup repaints and the desktop keeps
  // running; the context object drops a step whose popup is gone.
  QTimer::singleShot(delayMs, this, [this, step] { RunStep(step); });
}

void CDriveOpDlg::SetText(const QString& text) {
  text_->setText(text);
  // A status line longer than the template's two lines grows the popup.
  uikit::FitToText(this);
}

void CDriveOpDlg::SetIcon(int id) {
  iconId_ = id;
  icon_->setPixmap(uikit::ResourcePixmap(id));
  icon_->repaint();
}

void CDriveOpDlg::RunStep(int step) {
  if (finished_) return;
  if (initialised_) {
    // The end of a disconnect or connect comes on the monitor's thread: it is queued to this one,
    // where the guard drops it once the popup has gone.
    QPointer<CDriveOpDlg> guard(this);
    const auto whenDone = [guard, step](int) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, step] {
            if (guard) guard->OnOperationDone(step);
          },
          Qt::QueuedConnection);
    };
    switch (step) {
      case 1:
        SetIcon(uikit::kIconFailure);
        SetText(strings::Format(strings::kDisconnectDrive, driveLetter_));
        break;
      case 2:
        waiting_ = true;
        list_.DisconnectDriveAsync(shareId_, whenDone);
        return;
      case 3:
        SetIcon(uikit::kIconSuccess);
        SetText(strings::Format(strings::kConnectDrive, driveLetter_));
        break;
      case 4:
        waiting_ = true;
        list_.ConnectDriveAsync(shareId_, whenDone);
        return;
      case kLastStep:
        finished_ = true;
        break;
      default:
        break;
    }
  }
  ++stepCounter_;
  emit StepDone(step);
  if (finished_) {
    accept();
    return;
  }
  PostStep(stepCounter_, kStepMs);
}

void CDriveOpDlg::OnOperationDone(int step) {
  if (!waiting_ || finished_) return;
  waiting_ = false;
  ++stepCounter_;
  emit StepDone(step);
  PostStep(stepCounter_, kStepMs);
}
