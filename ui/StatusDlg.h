// The status dialog: one row per watched share with its lamp, drive, current target, change
// count and free space, kept current while it is open, and the buttons to add or edit, remove,
// connect or disconnect and fail over a share.
//
// Thread contract: the user-interface thread only, and it never waits for a server. It reads
// what the monitors publish; connect, disconnect, failover and removal are queued to the share
// list and their ends come back as queued calls. While an operation on a share is queued or
// runs, its row shows it (greyed, a busy cursor over it) and the buttons that would act on it
// are disabled; the rest of the dialog stays usable. Monitors reach it through the share list's
// notification callback, which only queues the row's redraw into this thread; a closed or
// destroyed dialog receives nothing (the operations still end and report).
#pragma once

#include <QDialog>
#include <QTreeWidget>

#include "core/ShareListView.h"
#include "core/ShareMonitor.h"

class CShareList;
class CLinkLabel;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

class CStatusDlg : public QDialog {
  Q_OBJECT

 public:
  enum ControlId {
    kIdExit = 1,
    kIdList = 1003,
    kIdAdd = 1005,
    kIdTitle = 1006,
    kIdRemove = 1007,
    kIdConnect = 1008,
    kIdFailover = 1009,
    kIdSubtitle = 1010,
  };
  // The item data role that holds a row's share identifier.
  static constexpr int kShareIdRole = Qt::UserRole + 1;
  // The lamp number (DriveStatus) a row shows.
  static constexpr int kLampRole = Qt::UserRole + 2;
  // True while a manual operation on the row's share is queued or runs.
  static constexpr int kBusyRole = Qt::UserRole + 3;

  // allowSave 0: shares can't be added, edited or removed.
  CStatusDlg(CShareList& list, int allowSave, QWidget* parent = nullptr);
  ~CStatusDlg() override;

  int SelectedRow() const { return selectedRow_; }
  bool Initialised() const { return initialised_ != 0; }
  // How often the list was rebuilt, and how many single rows were redrawn: for tests.
  int RefillCount() const { return refills_; }
  int RowRefreshCount() const { return rowRefreshes_; }

  void UpdateButtons(bool refill);
  // The shares changed elsewhere (added or removed through the session bus): the list is built
  // again, the selection cleared as after the Add and Remove buttons. Nothing while a dialog of
  // the window's own (the share sheet, a question) is open over it.
  void Rebuild();

  // A menu bar of the window's own, above everything else, that holds `menu` (not owned): the
  // program's menu while it has no icon to hold it. Hidden until shown; while it is shown the
  // window is taller by its height.
  void SetFrameMenu(QMenu* menu);
  void ShowFrameMenu(bool shown);
  bool FrameMenuShown() const { return frameMenuShown_; }

 public slots:
  // A share's state changed: redraw its row (a monitor's notification, queued).
  void OnShareChanged(int shareId);

 signals:
  // A connect, disconnect, failover or removal that this dialog asked for has ended and its row
  // shows it: for tests.
  void OperationEnded(int shareId);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void accept() override;
  void reject() override;

 private:
  class ListView;

  void Initialise();
  void OnListClick(const QPoint& viewportPos);
  bool OnListKey(int key);
  void OnAddEdit();
  void OnRemove();
  void OnConnect();
  void OnFailover();
  int SelectedShareId() const;
  // The callback for an operation's end, queued into this thread.
  OperationDone WhenDone(int shareId);
  void OnOperationDone(int shareId);
  // The busy cursor over a busy row, the normal one elsewhere.
  void UpdateRowCursor();
  void Close();

  CShareList& list_;
  const int allowSave_;
  short selectedRow_ = -1;
  int initialised_ = 0;
  bool closed_ = false;
  int refills_ = 0;
  int rowRefreshes_ = 0;

  QTreeWidget* tree_ = nullptr;
  QPushButton* exit_ = nullptr;
  QLabel* subtitle_ = nullptr;
  CLinkLabel* title_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* failover_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* add_ = nullptr;
  QMenuBar* frameMenu_ = nullptr;
  bool frameMenuShown_ = false;
};
