#include "ui/PropertySheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/TextFit.h"

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int startPage)
    : QDialog(parent), startPage_(startPage) {
  setWindowTitle(caption);
  setFont(uikit::DialogFont());
  // No system menu and no close box: the sheet ends through its buttons or Escape.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  tabs_ = new QTabBar(this);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  stack_ = new QStackedWidget(frame);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(2, 2, 2, 2);
  frameLayout->addWidget(stack_);

  ok_ = new QPushButton(tr("OK"), this);
  cancel_ = new QPushButton(tr("Cancel"), this);
  uikit::SetControlId(ok_, kIdOk);
  uikit::SetControlId(cancel_, kIdCancel);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CPropertySheet::accept);
  connect(cancel_, &QPushButton::clicked, this, &CPropertySheet::reject);

  auto* buttons = new QHBoxLayout;
  // The buttons stand apart as the platform's property sheets have them: 4 dialog units.
  buttons->setSpacing(uikit::DluToPixelsX(uikit::MeasureBaseUnits(font()), 4));
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(frame);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  connect(tabs_, &QTabBar::currentChanged, this, &CPropertySheet::OnTabChanged);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  // The page is built: its texts grow to what they need, and the page with them.
  uikit::FitToText(page);
  page->AttachTo(this);
  pages_.push_back(page);
  stack_->addWidget(page);
  const QSignalBlocker block(tabs_);
  tabs_->addTab(page->Caption());
  if (PageCount() - 1 == startPage_) {
    tabs_->setCurrentIndex(startPage_);
    stack_->setCurrentWidget(page);
  }
}

bool CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= PageCount()) return false;
  CPropertyPage* page = pages_[index];
  if (index == active_ && page->IsCreated()) return true;
  if (active_ >= 0 && !pages_[active_]->OnKillActive()) {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(active_);
    return false;
  }
  if (page->IsCreated()) {
    page->OnSetActive();
  } else {
    page->Create();
  }
  active_ = index;
  {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index);
  }
  stack_->setCurrentWidget(page);
  return true;
}

void CPropertySheet::OnTabChanged(int index) {
  SetActivePage(index);
}

void CPropertySheet::accept() {
  if (active_ >= 0 && !pages_[active_]->OnKillActive()) return;
  QDialog::accept();
}

void CPropertySheet::OnShowWindow(bool /*show*/) {}

void CPropertySheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A sheet shown without an activation pass of its own still starts on its first page.
  if (active_ < 0 && startPage_ < PageCount()) SetActivePage(startPage_);
  OnShowWindow(true);
}

void CPropertySheet::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  OnShowWindow(false);
}
