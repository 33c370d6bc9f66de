#include "ui/sharesheet/EditShare.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <cstring>
#include <memory>

#include "core/ShareList.h"
#include "ui/DriveOpDlg.h"
#include "ui/Strings.h"
#include "ui/UiKit.h"
#include "ui/sharesheet/ShareSheet.h"

namespace {

// Records in this procedure carry the target passwords: wipe them before the memory goes.
class RecordWipe {
 public:
  explicit RecordWipe(ShareRecord& rec) : rec_(rec) {}
  ~RecordWipe() { explicit_bzero(&rec_, sizeof rec_); }
  RecordWipe(const RecordWipe&) = delete;
  RecordWipe& operator=(const RecordWipe&) = delete;

 private:
  ShareRecord& rec_;
};

// Saves on the share list's worker, so a slow keyring never holds this thread, while the sheet
// stays up, greyed and modal for its owner (as every dialog is), so nothing under it is clicked
// meanwhile. True when the file was written.
bool SavedWhileShown(CShare& sheet, CShareList& list) {
  sheet.setEnabled(false);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.show();
  uikit::WaitCursor wait;
  struct Outcome {
    bool ended = false;
    bool written = false;
  };
  auto outcome = std::make_shared<Outcome>();
  QEventLoop loop;
  QPointer<QEventLoop> waiting(&loop);
  list.SaveAsync([outcome, waiting](bool written) {
    // On the list's worker: the result goes to this thread, to a wait that may have ended (the
    // program quitting), which the pointer tells.
    QMetaObject::invokeMethod(
        qApp,
        [outcome, waiting, written] {
          outcome->ended = true;
          outcome->written = written;
          if (waiting) waiting->quit();
        },
        Qt::QueuedConnection);
  });
  // The save is bounded (the keyring's calls are): its end always comes.
  while (!outcome->ended) loop.exec();
  return outcome->written;
}

}  // namespace

bool EditShare(QWidget* parent, CShareList& list, int shareId) {
  ShareRecord rec;
  std::memset(&rec, 0, sizeof rec);
  ShareRecord before;
  std::memset(&before, 0, sizeof before);
  const RecordWipe wipeRec(rec);
  const RecordWipe wipeBefore(before);

  const bool adding = shareId == 0;
  CShare sheet(strings::Get(adding ? strings::kAddShareCaption : strings::kEditShareCaption),
               parent, list);
  if (!adding) {
    if (!list.GetShare(shareId, &rec)) {
      uikit::Ask(parent, strings::Get(strings::kInternalError), strings::Get(strings::kAppTitle),
                 uikit::Buttons::kOk, uikit::Icon::kExclamation);
      return false;
    }
    before = rec;
    sheet.LoadRecord(rec);
  }
  sheet.SetAddMode(adding ? 1 : 0);
  // A save that fails is said at once, and the sheet stays with what the user entered, to try
  // again or cancel (the change then stays in the running program when it could be stored).
  bool stored = false;
  for (;;) {
    if (uikit::RunModal(sheet) != QDialog::Accepted) break;
    // The sheet's OK has checked that the record can be stored whole.
    if (!sheet.StoreRecord(rec, list.Actions())) break;
    // Storing hands the record over (or starts a new monitor) at once.
    stored = list.StoreShare(rec) != 0 || stored;
    if (stored && SavedWhileShown(sheet, list)) break;
    const QString why =
        stored ? QString::fromStdString(list.SaveError())
               : QCoreApplication::translate(
                     "EditShare", "the share file could not be read when ORBELIN started");
    uikit::Ask(
        &sheet,
        (stored ? QCoreApplication::translate(
                      "EditShare",
                      "The drive could not be saved: %1.\nThe change is kept until "
                      "ORBELIN ends. Click OK in the sheet to try again.")
                : QCoreApplication::translate("EditShare", "The drive could not be stored: %1."))
            .arg(why),
        strings::Get(strings::kAppTitle), uikit::Buttons::kOk, uikit::Icon::kExclamation);
    sheet.setEnabled(true);
  }
  sheet.hide();
  if (!stored) return true;

  if (!adding && CShare::TargetChanged(before, rec)) {
    uikit::WaitCursor wait;
    CDriveOpDlg popup(list, parent);
    popup.SetShare(shareId, static_cast<char>(rec.driveLetter));
    uikit::RunModal(popup);
  }
  return true;
}
