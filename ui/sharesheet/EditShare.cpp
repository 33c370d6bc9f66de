#include "ui/sharesheet/EditShare.h"

#include <cstring>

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
  if (uikit::RunModal(sheet) != QDialog::Accepted) return true;

  // The sheet's OK has checked that the record can be stored whole.
  if (!sheet.StoreRecord(rec, list.Actions())) return true;
  // Storing hands the record over (or starts a new monitor) at once; the file and the keyring
  // are written on the share list's worker, so a slow keyring never holds this thread.
  list.StoreShare(rec);
  list.SaveAsync();

  if (!adding && CShare::TargetChanged(before, rec)) {
    uikit::WaitCursor wait;
    CDriveOpDlg popup(list, parent);
    popup.SetShare(shareId, static_cast<char>(rec.driveLetter));
    uikit::RunModal(popup);
  }
  return true;
}
