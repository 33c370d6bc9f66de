#include "ui/StatusDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "core/ShareList.h"
#include "ui/GridDelegate.h"
#include "ui/LinkLabel.h"
#include "ui/Strings.h"
#include "ui/TextFit.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/EditShare.h"

namespace {

void MakeWhite(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

constexpr Qt::Alignment kColumnAlign[5] = {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft,
                                           Qt::AlignHCenter, Qt::AlignRight};

}  // namespace

// The share list's view of the list control.
class CStatusDlg::ListView : public IShareListView {
 public:
  explicit ListView(QTreeWidget* tree) : tree_(tree) {}

  void DeleteAllItems() override { tree_->clear(); }
  void SetItemCount(int /*count*/) override {}
  int InsertItem(int row, const std::string& text, int image) override {
    if (row < 0 || row > tree_->topLevelItemCount()) return -1;
    auto* item = new QTreeWidgetItem();
    for (int column = 0; column < 5; ++column) {
      item->setTextAlignment(column, kColumnAlign[column] | Qt::AlignVCenter);
    }
    item->setText(0, QString::fromStdString(text));
    tree_->insertTopLevelItem(row, item);
    SetImage(item, image);
    return row;
  }
  void SetItemData(int row, int data) override {
    if (QTreeWidgetItem* item = tree_->topLevelItem(row)) item->setData(0, kShareIdRole, data);
  }
  void SetItemText(int row, int column, const std::string& text) override {
    if (QTreeWidgetItem* item = tree_->topLevelItem(row)) {
      item->setText(column, QString::fromStdString(text));
    }
  }
  void SetItemImage(int row, int image) override {
    if (QTreeWidgetItem* item = tree_->topLevelItem(row)) SetImage(item, image);
  }
  void SetItemBusy(int row, bool busy) override {
    QTreeWidgetItem* item = tree_->topLevelItem(row);
    if (item == nullptr) return;
    item->setData(0, kBusyRole, busy);
    // Greyed, and in italics, which a highlighted row shows too.
    const QBrush text =
        tree_->palette().brush(busy ? QPalette::Disabled : QPalette::Active, QPalette::Text);
    QFont font = tree_->font();
    font.setItalic(busy);
    for (int column = 0; column < 5; ++column) {
      item->setForeground(column, text);
      item->setFont(column, font);
    }
  }
  int FindRowByData(int data) override {
    for (int row = 0; row < tree_->topLevelItemCount(); ++row) {
      if (tree_->topLevelItem(row)->data(0, kShareIdRole).toInt() == data) return row;
    }
    return -1;
  }

 private:
  static void SetImage(QTreeWidgetItem* item, int image) {
    item->setData(0, kLampRole, image);
    item->setIcon(0, QIcon(uikit::LampPixmap(image)));
  }

  QTreeWidget* tree_;
};

CStatusDlg::CStatusDlg(CShareList& list, int allowSave, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      list_(list),
      allowSave_(allowSave) {
  setModal(true);
  setWindowTitle(QString());
  setFont(uikit::DialogFont());
  const uikit::BaseUnits units = uikit::MeasureBaseUnits(font());
  setFixedSize(uikit::DluToPixelsX(units, 264), uikit::DluToPixelsY(units, 162));

  // The template's order, which is also the tab order: Exit first.
  exit_ = new QPushButton(tr("Exit"), this);
  uikit::SetControlId(exit_, kIdExit);
  uikit::Place(exit_, units, 210, 143, 50, 14);
  exit_->setDefault(true);

  tree_ = new QTreeWidget(this);
  uikit::SetControlId(tree_, kIdList);
  uikit::Place(tree_, units, 3, 38, 257, 101);
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setUniformRowHeights(true);
  tree_->setWordWrap(false);
  tree_->setFocusPolicy(Qt::StrongFocus);
  tree_->setIconSize(QSize(16, 16));
  tree_->header()->setSectionsMovable(false);
  tree_->header()->setStretchLastSection(false);
  // Grid lines drawn beside the style's own cells, so a selected row reads like any other.
  tree_->setItemDelegate(new CGridDelegate(tree_));
  tree_->installEventFilter(this);
  tree_->viewport()->installEventFilter(this);
  tree_->viewport()->setMouseTracking(true);

  add_ = new QPushButton(strings::Get(strings::kAdd), this);
  uikit::SetControlId(add_, kIdAdd);
  uikit::Place(add_, units, 3, 143, 50, 14);
  add_->setAutoDefault(false);
  uikit::ReserveTexts(add_, {strings::Get(strings::kEdit)});

  remove_ = new QPushButton(tr("&Remove"), this);
  uikit::SetControlId(remove_, kIdRemove);
  uikit::Place(remove_, units, 53, 143, 50, 14);
  remove_->setAutoDefault(false);

  connect_ = new QPushButton(strings::Get(strings::kConnect), this);
  uikit::SetControlId(connect_, kIdConnect);
  uikit::Place(connect_, units, 103, 143, 50, 14);
  connect_->setAutoDefault(false);
  uikit::ReserveTexts(connect_, {strings::Get(strings::kDisconnect)});

  failover_ = new QPushButton(tr("&Failover"), this);
  uikit::SetControlId(failover_, kIdFailover);
  uikit::Place(failover_, units, 153, 143, 50, 14);
  failover_->setAutoDefault(false);

  auto* band = new QFrame(this);
  uikit::Place(band, units, 0, 0, 263, 33);
  band->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  MakeWhite(band);

  title_ = new CLinkLabel(tr("Status"), this);
  uikit::SetControlId(title_, kIdTitle);
  uikit::Place(title_, units, 8, 4, 102, 10);
  MakeWhite(title_);

  auto* picture = new QLabel(this);
  uikit::Place(picture, units, 229, 3, 30, 28);
  picture->setAlignment(Qt::AlignCenter);
  picture->setPixmap(uikit::ResourcePixmap(uikit::kBitmapHeader));
  MakeWhite(picture);

  subtitle_ = new QLabel(tr("Overview about all shares"), this);
  uikit::SetControlId(subtitle_, kIdSubtitle);
  uikit::Place(subtitle_, units, 23, 18, 185, 10);
  MakeWhite(subtitle_);

  setTabOrder(exit_, tree_);
  setTabOrder(tree_, add_);
  setTabOrder(add_, remove_);
  setTabOrder(remove_, connect_);
  setTabOrder(connect_, failover_);

  connect(exit_, &QPushButton::clicked, this, &CStatusDlg::accept);
  connect(add_, &QPushButton::clicked, this, &CStatusDlg::OnAddEdit);
  connect(remove_, &QPushButton::clicked, this, &CStatusDlg::OnRemove);
  connect(connect_, &QPushButton::clicked, this, &CStatusDlg::OnConnect);
  connect(failover_, &QPushButton::clicked, this, &CStatusDlg::OnFailover);

  Initialise();
}

CStatusDlg::~CStatusDlg() {
  Close();
}

void CStatusDlg::Initialise() {
  title_->SetFontBold(true);
  // Every text fits before the columns take the list's width.
  uikit::FitToText(this);

  const int w = tree_->fontMetrics().horizontalAdvance(QStringLiteral("0"));
  const int client = tree_->width() - 2 * tree_->frameWidth();
  const int widths[5] = {20, 5 * w, client - 21 * w - 42, 6 * w, 10 * w};
  const int headings[5] = {strings::kColumnStatus, strings::kColumnDrive, strings::kColumnPath,
                           strings::kColumnActivity, strings::kColumnFree};
  tree_->setColumnCount(5);
  auto* header = new QTreeWidgetItem();
  for (int column = 0; column < 5; ++column) {
    header->setText(column, strings::Get(headings[column]));
    header->setTextAlignment(column, kColumnAlign[column] | Qt::AlignVCenter);
  }
  tree_->setHeaderItem(header);
  // The lamp column is narrower than the style's smallest section.
  tree_->header()->setMinimumSectionSize(1);
  for (int column = 0; column < 5; ++column) tree_->setColumnWidth(column, widths[column]);

  UpdateButtons(true);

  // Queued into this thread; the guard drops a notification that arrives after the dialog went.
  QPointer<CStatusDlg> guard(this);
  list_.SetNotifyWindow([guard](int shareId) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, shareId] {
          if (guard) guard->OnShareChanged(shareId);
        },
        Qt::QueuedConnection);
  });
  initialised_ = 1;
}

void CStatusDlg::Rebuild() {
  if (!initialised_ || closed_) return;
  // A sheet or question of this window still works on the rows it was opened for.
  if (QApplication::activeModalWidget() != nullptr && QApplication::activeModalWidget() != this) {
    return;
  }
  selectedRow_ = -1;
  UpdateButtons(true);
}

void CStatusDlg::SetFrameMenu(QMenu* menu) {
  if (frameMenu_ == nullptr) {
    frameMenu_ = new QMenuBar(this);
    frameMenu_->setObjectName(QStringLiteral("frameMenu"));
    frameMenu_->hide();
  }
  frameMenu_->clear();
  if (menu != nullptr) frameMenu_->addMenu(menu);
}

void CStatusDlg::ShowFrameMenu(bool shown) {
  if (frameMenu_ == nullptr || shown == frameMenuShown_) return;
  // The template's controls are placed, not laid out: they move below the bar and back.
  const int height = frameMenu_->sizeHint().height();
  const int shift = shown ? height : -height;
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child != frameMenu_ && !child->isWindow()) child->move(child->x(), child->y() + shift);
  }
  setFixedSize(width(), this->height() + shift);
  frameMenu_->setGeometry(0, 0, width(), height);
  frameMenu_->setVisible(shown);
  frameMenuShown_ = shown;
}

int CStatusDlg::SelectedShareId() const {
  if (selectedRow_ < 0) return 0;
  QTreeWidgetItem* item = tree_->topLevelItem(selectedRow_);
  return item == nullptr ? 0 : item->data(0, kShareIdRole).toInt();
}

void CStatusDlg::UpdateButtons(bool refill) {
  bool failover = false;
  if (selectedRow_ < 0) {
    if (refill) {
      uikit::WaitCursor wait;
      ListView view(tree_);
      list_.FillList(view);
      ++refills_;
    }
    // Whenever the dialog has no selection, the list shows none either.
    tree_->clearSelection();
    exit_->setFocus();
  } else {
    const int shareId = SelectedShareId();
    connect_->setText(
        strings::Get(list_.IsConnected(shareId) ? strings::kDisconnect : strings::kConnect));
    failover = list_.HasFailover(shareId) != 0;
  }
  const bool selected = selectedRow_ >= 0;
  // The buttons that would act on a share whose operation has not ended wait for it.
  CShareMonitor::StatusSnapshot status{};
  const bool busy = selected && list_.StatusOf(SelectedShareId(), &status) && status.busy > 0;
  add_->setText(strings::Get(selected ? strings::kEdit : strings::kAdd));
  add_->setEnabled(allowSave_ != 0 && !busy);
  remove_->setEnabled(selected && allowSave_ != 0 && !busy);
  connect_->setEnabled(selected && !busy);
  failover_->setEnabled(selected && failover && !busy);
  exit_->setEnabled(true);
}

void CStatusDlg::OnShareChanged(int shareId) {
  if (!initialised_ || closed_) return;
  ListView view(tree_);
  list_.RefreshRow(view, shareId);
  ++rowRefreshes_;
  UpdateRowCursor();
}

OperationDone CStatusDlg::WhenDone(int shareId) {
  QPointer<CStatusDlg> guard(this);
  return [guard, shareId](int /*result*/) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, shareId] {
          if (guard) guard->OnOperationDone(shareId);
        },
        Qt::QueuedConnection);
  };
}

void CStatusDlg::OnOperationDone(int shareId) {
  // As after a notification: the row shows the share's state after the operation.
  OnShareChanged(shareId);
  // A share selected again meanwhile gets its buttons back.
  if (initialised_ && !closed_ && selectedRow_ >= 0 && SelectedShareId() == shareId) {
    UpdateButtons(false);
  }
  emit OperationEnded(shareId);
}

void CStatusDlg::UpdateRowCursor() {
  QWidget* viewport = tree_->viewport();
  QTreeWidgetItem* item = tree_->itemAt(viewport->mapFromGlobal(QCursor::pos()));
  if (item != nullptr && item->data(0, kBusyRole).toBool()) {
    viewport->setCursor(Qt::BusyCursor);
  } else {
    viewport->unsetCursor();
  }
}

bool CStatusDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    OnListClick(static_cast<QMouseEvent*>(event)->position().toPoint());
  } else if (watched == tree_->viewport() && event->type() == QEvent::MouseMove) {
    UpdateRowCursor();
  } else if (watched == tree_ && event->type() == QEvent::KeyPress) {
    // Tab, modifier keys and shortcuts (a button's Alt+letter) are the dialog's: they act on the
    // selected row and keep it.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (uikit::IsListKey(*key) && OnListKey(key->key())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CStatusDlg::OnListClick(const QPoint& viewportPos) {
  QTreeWidgetItem* item = tree_->itemAt(viewportPos);
  selectedRow_ = static_cast<short>(item == nullptr ? -1 : tree_->indexOfTopLevelItem(item));
  UpdateButtons(true);
}

bool CStatusDlg::OnListKey(int key) {
  // Nothing happens while no row is selected, and the list shows none either: its keys would
  // only highlight a row the buttons know nothing of.
  if (selectedRow_ < 0) return true;
  if (key == Qt::Key_Up) {
    if (selectedRow_ > 0) {
      --selectedRow_;
      UpdateButtons(true);
    }
  } else if (key == Qt::Key_Down) {
    if (selectedRow_ + 1 < tree_->topLevelItemCount()) {
      ++selectedRow_;
      UpdateButtons(true);
    }
  } else {
    selectedRow_ = -1;
    UpdateButtons(false);
    // Taken here: the list would otherwise highlight a row again (a letter finds one).
    return true;
  }
  return false;
}

void CStatusDlg::OnAddEdit() {
  const int shareId = SelectedShareId();
  if (!EditShare(this, list_, shareId)) return;
  selectedRow_ = -1;
  UpdateButtons(true);
}

void CStatusDlg::OnRemove() {
  if (!initialised_ || selectedRow_ < 0) return;
  const int shareId = SelectedShareId();
  if (uikit::Ask(this, strings::Get(strings::kDeleteShareQuestion),
                 strings::Get(strings::kDeleteShareCaption), uikit::Buttons::kYesNo,
                 uikit::Icon::kQuestion) == uikit::kAnswerYes) {
    // The share leaves the list at once; its monitor's stop (which may wait for a dead server)
    // and the release of its drive follow on the share list's worker.
    QPointer<CStatusDlg> guard(this);
    list_.RemoveShareAsync(shareId, [guard, shareId](int) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, shareId] {
            if (guard) emit guard->OperationEnded(shareId);
          },
          Qt::QueuedConnection);
    });
  }
  selectedRow_ = -1;
  UpdateButtons(true);
}

void CStatusDlg::OnConnect() {
  if (!initialised_ || selectedRow_ < 0) return;
  const int shareId = SelectedShareId();
  // Queued to the share's monitor; the row shows it busy until the end comes back.
  if (list_.IsConnected(shareId)) {
    list_.DisconnectDriveAsync(shareId, WhenDone(shareId));
  } else {
    list_.ConnectDriveAsync(shareId, WhenDone(shareId));
  }
  selectedRow_ = -1;
  OnShareChanged(shareId);
  UpdateButtons(false);
}

void CStatusDlg::OnFailover() {
  if (!initialised_ || selectedRow_ < 0) return;
  const int shareId = SelectedShareId();
  list_.FailoverDriveAsync(shareId, WhenDone(shareId));
  selectedRow_ = -1;
  OnShareChanged(shareId);
  UpdateButtons(false);
}

void CStatusDlg::Close() {
  if (closed_) return;
  // The monitors stop notifying before the dialog goes; one already queued finds no dialog.
  list_.SetNotifyWindow(StatusNotify());
  closed_ = true;
}

void CStatusDlg::accept() {
  Close();
  QDialog::accept();
}

void CStatusDlg::reject() {
  // Escape closes exactly as Exit does.
  accept();
}
