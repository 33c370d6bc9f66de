/*
 * Supplies the window, the button row and the visit cycle that the wizard steps fill in. A step's
 * constructor places its controls and then calls AddButtons. Visit initialises the step, fits the
 * texts and runs it modally; showing it triggers OnShowWindow, and the buttons end the run through
 * done() with a Result code.
 */
#include "ui/wizard/WizardStep.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include "ui/TextFit.h"

CWizardStep::CWizardStep(const QString& caption, QWidget* parent)
    : QDialog(parent), units_(uikit::MeasureBaseUnits(uikit::DialogFont())) {
  setWindowTitle(caption);
  setFont(uikit::DialogFont());
  // A caption but no system menu and no close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(uikit::DluToPixelsX(units_, 266), uikit::DluToPixelsY(units_, 162));

  // Created first, so the controls added later are stacked above it.
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);
  panel->setAutoFillBackground(true);
  panel->setEnabled(false);
  Place(panel, 0, 0, 265, 138);

  auto* picture = new QLabel(this);
  picture->setPixmap(Picture());
  // Only the position is taken from dialog units; the size stays in pixels to match the pixmap.
  const QRect at = uikit::DluRect(units_, 1, 1, 0, 0);
  picture->setGeometry(at.x(), at.y(), 126, 220);

  heading_ = new CLinkLabel(tr("Create action"), this);
  uikit::SetControlId(heading_, kIdHeading);
  Place(heading_, 91, 11, 162, 17);
}

void CWizardStep::AddButtons(const QString& defaultText) {
  back_ = new QPushButton(tr("< Back"), this);
  uikit::SetControlId(back_, kIdBack);
  Place(back_, 104, 143, 50, 14);
  default_ = new QPushButton(defaultText, this);
  uikit::SetControlId(default_, kIdOk);
  default_->setDefault(true);
  Place(default_, 154, 143, 50, 14);
  cancel_ = new QPushButton(tr("Cancel"), this);
  uikit::SetControlId(cancel_, kIdCancel);
  Place(cancel_, 211, 143, 50, 14);
  // Goes through the virtual OnBack, whose base version does nothing, so a step returns
  // kResultBack only if it overrides it.
  connect(back_, &QPushButton::clicked, this, [this] { OnBack(); });
  connect(default_, &QPushButton::clicked, this, [this] { done(kResultNext); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kResultCancel); });
}

// OnInitDialog uses the heading and the buttons, so AddButtons must have run before the first
// visit.
int CWizardStep::Visit() {
  OnInitDialog();
  // The heading's font is set by the initialisation: the texts are fitted after it.
  uikit::FitToText(this);
  return uikit::RunModal(*this);
}

// QDialog calls this for Escape and would end with 0; the override gives the same code as the
// Cancel button.
void CWizardStep::reject() {
  done(kResultCancel);
}

void CWizardStep::Place(QWidget* control, int x, int y, int width, int height) const {
  uikit::Place(control, units_, x, y, width, height);
}

// A height of 8 stays on one line; heights such as 20 or 35 allow wrapping.
void CWizardStep::AddLabel(const QString& text, int x, int y, int width, int height) {
  auto* label = new QLabel(text, this);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A template text of more than one line (8 units each) wraps where its lines are too long.
  label->setWordWrap(height >= 16);
  Place(label, x, y, width, height);
}

void CWizardStep::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  OnShowWindow(true);
}

// A step that ignores the flag does its show work here too.
void CWizardStep::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  OnShowWindow(false);
}

QPixmap CWizardStep::Picture() {
  QPixmap picture(126, 220);
  QPainter painter(&picture);
  QLinearGradient sky(0, 0, 0, 220);
  sky.setColorAt(0.0, QColor(24, 64, 140));
  sky.setColorAt(1.0, QColor(110, 170, 230));
  // A new pixmap's contents are undefined, so the gradient has to cover all of it.
  painter.fillRect(picture.rect(), sky);
  // Two drives joined by a line: the primary target and its failover.
  const QPixmap drive = uikit::ResourcePixmap(uikit::kIconQuery);
  painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
  // x = 63 is the middle of the 32-pixel icons at 47 (47 + 16). The upper icon spans 40 to 72 and
  // is drawn afterwards, over the line's start at 70; the lower one begins at 150, where the line
  // ends.
  painter.drawLine(63, 70, 63, 150);
  if (!drive.isNull()) {
    painter.drawPixmap(47, 40, 32, 32, drive);
    painter.drawPixmap(47, 150, 32, 32, drive);
  }
  return picture;
}
