/*
 * Shows the action list in a two-column tree and lets the user add and remove actions. The list
 * fills the tree through a small adapter, which keeps each action's number in the row's item data;
 * removal later passes that number back. Event filters on the tree turn clicks and keys into a
 * tracked row, and Refresh derives the Remove button, the focus and the refill from it. A refill
 * happens only while no row is tracked, so the handlers that change the list clear the tracked row
 * before they call Refresh.
 */
#include "ui/preferences/ActionsPage.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstring>

#include "platform/FixedText.h"
#include "reporting/ActionList.h"
#include "ui/GridDelegate.h"
#include "ui/Strings.h"
#include "ui/wizard/ActionWizard.h"

namespace {

// The action list fills the page's list through this view of it.
class ActionListViewOf : public IActionListView {
 public:
  explicit ActionListViewOf(QTreeWidget* list) : list_(list) {}
  void DeleteAllItems() override { list_->clear(); }
  void SetItemCount(int /*count*/) override {}
  // A row outside 0 to the current count is appended: with 3 items, row 7 becomes 3. The returned
  // row is the one really used, so SetItemText can address it.
  int InsertItem(int row, const std::string& text, int data) override {
    if (row < 0 || row > list_->topLevelItemCount()) row = list_->topLevelItemCount();
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(text));
    item->setData(0, Qt::UserRole, data);
    list_->insertTopLevelItem(row, item);
    return row;
  }
  void SetItemText(int row, int column, const std::string& text) override {
    if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
      item->setText(column, QString::fromStdString(text));
    }
  }

 private:
  QTreeWidget* list_;
};

}  // namespace

CSetupB::CSetupB(CActionList& actions)
    : CPropertyPage(146, tr("  Actions  "), 209, 141), actions_(actions) {
  list_ = new QTreeWidget(this);
  uikit::SetControlId(list_, kIdList);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setColumnCount(2);
  Place(list_, 5, 6, 197, 108);
  add_ = new QPushButton(tr("&Add"), this);
  uikit::SetControlId(add_, kIdAdd);
  Place(add_, 5, 117, 50, 14);
  remove_ = new QPushButton(tr("&Remove"), this);
  uikit::SetControlId(remove_, kIdRemove);
  Place(remove_, 56, 117, 50, 14);

  // Qt delivers an item view's mouse events to its viewport but key events to the view itself, so
  // both need the filter.
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  connect(add_, &QPushButton::clicked, this, &CSetupB::OnAdd);
  connect(remove_, &QPushButton::clicked, this, &CSetupB::OnRemove);
}

bool CSetupB::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Grid lines and full-row selection.
  list_->setItemDelegate(new CGridDelegate(list_));
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels(
      {strings::Get(strings::kColumnComment), strings::Get(strings::kColumnCommand)});
  const int w = list_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const int client = list_->width() - 2 * list_->frameWidth();
  // With stretching on, the last section would fill the header and override the width set below.
  // For a digit width of 7 and a client width of 400, the columns get 140 and 400 - 140 - 22 = 238
  // pixels.
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, 20 * w);
  list_->setColumnWidth(1, client - 20 * w - 22);
  initialised_ = 1;
  return true;
}

void CSetupB::OnShowWindow(bool /*show*/) {
  Refresh(true);
}

void CSetupB::Refresh(bool refill) {
  if (trackedRow_ != -1) {
    remove_->setEnabled(true);
    return;
  }
  if (refill) {
    uikit::WaitCursor wait;
    ActionListViewOf view(list_);
    actions_.FillListView(view);
  }
  add_->setFocus();
  remove_->setEnabled(false);
}

bool CSetupB::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The position is already in viewport coordinates, which indexAt expects. A release below the
    // last row gives an invalid index and so ends the tracking.
    const QModelIndex hit = list_->indexAt(mouse->position().toPoint());
    trackedRow_ = static_cast<int16_t>(hit.isValid() ? hit.row() : -1);
    Refresh(true);
  } else if (watched == list_ && event->type() == QEvent::KeyPress && trackedRow_ != -1) {
    const auto* press = static_cast<QKeyEvent*>(event);
    // Tab, modifier keys and shortcuts are the page's: they keep the tracked row.
    if (!uikit::IsListKey(*press)) return CPropertyPage::eventFilter(watched, event);
    const int key = press->key();
    if (key == Qt::Key_Up) {
      if (trackedRow_ > 0) {
        --trackedRow_;
        Refresh(true);
      }
    } else if (key == Qt::Key_Down) {
      // The tracked row stops at the ends: with 3 rows, Down moves it from 1 to 2 and then leaves
      // it at 2.
      if (trackedRow_ < list_->topLevelItemCount() - 1) {
        ++trackedRow_;
        Refresh(true);
      }
    } else {
      // Any other list key drops the tracked row; the rows themselves are unchanged, so no refill
      // is asked for.
      trackedRow_ = -1;
      Refresh(false);
    }
  }
  return CPropertyPage::eventFilter(watched, event);
}

void CSetupB::OnAdd() {
  if (!initialised_) return;
  ActionWizardResult result;
  if (!RunActionWizard(this, &result)) return;
  ActionRecord rec;
  std::memset(&rec, 0, sizeof rec);
  fixedtext::Set(rec.description, result.description);
  fixedtext::Set(rec.program, result.program);
  fixedtext::Set(rec.parameters, result.parameters);
  rec.minimize = result.minimize;
  // A full list refuses the action without a message; the file is written and the list redrawn
  // all the same.
  actions_.Add(rec);
  actions_.Save();
  trackedRow_ = -1;
  Refresh(true);
}

void CSetupB::OnRemove() {
  if (!initialised_) return;
  if (trackedRow_ != -1) {
    const int answer = uikit::Ask(this, strings::Get(strings::kDeleteActionQuestion),
                                  strings::Get(strings::kDeleteActionCaption),
                                  uikit::Buttons::kYesNo, uikit::Icon::kQuestion);
    if (answer == uikit::kAnswerYes) {
      if (QTreeWidgetItem* item = list_->topLevelItem(trackedRow_)) {
        actions_.Remove(item->data(0, Qt::UserRole).toInt());
      }
    }
  }
  // Answering No also ends here: the tracked row is dropped and the list refilled, so another
  // removal needs a new click on a row.
  trackedRow_ = -1;
  Refresh(true);
}
