#include "ui/sharesheet/ShareSheet.h"

#include <QString>
#include <cstring>
#include <string>

#include "core/ShareList.h"
#include "platform/FixedText.h"
#include "platform/NoCase.h"
#include "ui/Strings.h"
#include "ui/UiKit.h"

namespace {

// Host and directory names compare as the monitor compares a drive's binding. Both records are
// read through fixedtext::Get, so a Windows file's code page 1252 compares with what was typed.
template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
  return nocase::Equal(fixedtext::Get(a), fixedtext::Get(b));
}

template <size_t N>
bool SameContent(const char (&a)[N], const char (&b)[N]) {
  return fixedtext::Get(a) == fixedtext::Get(b);
}

bool SameContent(const ShareTarget& a, const ShareTarget& b) {
  return a.targetType == b.targetType && SameContent(a.host, b.host) &&
         SameContent(a.directory, b.directory) && SameContent(a.userName, b.userName) &&
         SameContent(a.password, b.password);
}

// What a user sees of a record: every value, texts as they read.
bool SameContent(const ShareRecord& a, const ShareRecord& b) {
  return a.failoverEnabled == b.failoverEnabled && a.reconnect == b.reconnect &&
         a.messages == b.messages && a.autostart == b.autostart && a.checkSpace == b.checkSpace &&
         SameContent(a.primary, b.primary) && SameContent(a.failover, b.failover) &&
         a.driveLetter == b.driveLetter && a.connectAction == b.connectAction &&
         a.failoverAction == b.failoverAction && a.errorAction == b.errorAction &&
         a.spaceThreshold == b.spaceThreshold;
}

// Writes one text of an edited record in UTF-8; a text that does not fit is refused (named in
// *refusal, a password without its text), never cut.
template <size_t N>
bool PutText(char (&field)[N], const std::string& text, const QString& what, QString* refusal,
             bool secret = false) {
  if (!fixedtext::Fits(field, text)) {
    if (refusal != nullptr) {
      *refusal = CShare::TooLongMessage(what, secret ? std::string() : text, text.size(), N - 1);
    }
    return false;
  }
  fixedtext::Set(field, text);
  return true;
}

// Only a non-empty text replaces the record's: an emptied host or directory keeps the old one,
// which is written in UTF-8 too.
template <size_t N>
bool PutUnlessEmpty(char (&field)[N], const std::string& text, const QString& what,
                    QString* refusal) {
  return PutText(field, text.empty() ? fixedtext::Get(field) : text, what, refusal);
}

}  // namespace

CShare::CShare(const QString& caption, QWidget* parent, CShareList& list)
    : CPropertySheet(caption, parent), list_(list) {
  AddPage(&share);
  AddPage(&failover);
  AddPage(&actions);
  AddPage(&additional);
}

CShare::~CShare() {
  // Hidden before the pages go: a visible stack would show the next page while one is destroyed.
  hide();
  explicit_bzero(&loaded_, sizeof loaded_);
}

void CShare::OnShowWindow(bool show) {
  if (!show || shownOnce_) return;
  OkButton()->setText(strings::Get(strings::kActivate));
  // Every page is created once, last to first, so the sheet ends on the first page.
  for (int page = PageCount() - 1; page >= 0; --page) SetActivePage(page);
  OkButton()->setEnabled(false);
  shownOnce_ = 1;
}

void CShare::UpdateOkButton(bool changed) {
  bool complete = !share.host.empty() && !share.directory.empty();
  if (complete && failover.activated != 0) {
    complete = !failover.directory.empty() &&
               (failover.type != CShareB::kRemote || !failover.host.empty());
  }
  // A new share needs a letter the user can see: with no free letter the combo stays empty.
  if (complete && addMode_ && !share.HasDriveSelection()) complete = false;
  OkButton()->setEnabled(changed && complete);
}

void CShare::LoadRecord(const ShareRecord& rec) {
  loaded_ = rec;
  share.driveLetter = rec.driveLetter;
  share.host = fixedtext::Get(rec.primary.host);
  share.directory = fixedtext::Get(rec.primary.directory);
  share.userName = fixedtext::Get(rec.primary.userName);
  share.password = fixedtext::Get(rec.primary.password);
  failover.activated = rec.failoverEnabled;
  failover.type = rec.failover.targetType;
  failover.host = fixedtext::Get(rec.failover.host);
  failover.directory = fixedtext::Get(rec.failover.directory);
  failover.userName = fixedtext::Get(rec.failover.userName);
  failover.password = fixedtext::Get(rec.failover.password);
  actions.connectAction = rec.connectAction;
  actions.failoverAction = rec.failoverAction;
  actions.errorAction = rec.errorAction;
  additional.autostart = rec.autostart;
  additional.messages = rec.messages;
  additional.reconnect = rec.reconnect;
  additional.checkSpace = rec.checkSpace;
  additional.threshold = rec.spaceThreshold;
}

QString CShare::TooLongMessage(const QString& what, const std::string& shown, size_t bytes,
                               size_t room) {
  if (shown.empty()) {
    return tr("%1 takes %2 bytes in UTF-8, more than the share file holds for it (%3). Please "
              "shorten it.")
        .arg(what)
        .arg(bytes)
        .arg(room);
  }
  return tr("%1 \"%2\" takes %3 bytes in UTF-8, more than the share file holds for it (%4). "
            "Please shorten it.")
      .arg(what, QString::fromStdString(shown))
      .arg(bytes)
      .arg(room);
}

bool CShare::StoreRecord(ShareRecord& rec, CActionList& actionList, QString* refusal) const {
  ShareRecord edited = rec;
  bool ok = true;
  edited.driveLetter = share.driveLetter;
  ok = ok && PutUnlessEmpty(edited.primary.host, share.host, tr("Share: Hostname"), refusal);
  ok = ok &&
       PutUnlessEmpty(edited.primary.directory, share.directory, tr("Share: Directory"), refusal);
  ok = ok && PutText(edited.primary.userName, share.userName, tr("Share: Username"), refusal);
  ok = ok && PutText(edited.primary.password, share.password, tr("Share: Password"), refusal, true);
  edited.failoverEnabled = failover.activated;
  edited.failover.targetType = failover.type > 0 ? 1 : 0;
  ok = ok && PutUnlessEmpty(edited.failover.host, failover.host, tr("Failover: Hostname"), refusal);
  ok = ok && PutUnlessEmpty(edited.failover.directory, failover.directory,
                            tr("Failover: Directory"), refusal);
  ok =
      ok && PutText(edited.failover.userName, failover.userName, tr("Failover: Username"), refusal);
  ok = ok && PutText(edited.failover.password, failover.password, tr("Failover: Password"), refusal,
                     true);
  edited.connectAction = actionList.IdOfEntry(actions.connectAction);
  edited.failoverAction = actionList.IdOfEntry(actions.failoverAction);
  edited.errorAction = actionList.IdOfEntry(actions.errorAction);
  edited.autostart = additional.autostart;
  edited.messages = additional.messages;
  edited.reconnect = additional.reconnect;
  edited.checkSpace = additional.checkSpace;
  edited.spaceThreshold = additional.threshold;
  // Accepted without a change, the record keeps its bytes (a Windows file's code page 1252
  // included), so the program that made the file can still read it.
  if (ok && !SameContent(rec, edited)) rec = edited;
  explicit_bzero(&edited, sizeof edited);
  return ok;
}

void CShare::accept() {
  const int active = GetActiveIndex();
  if (active >= 0 && !GetPage(active)->OnKillActive()) return;
  // Every page's values are read back by now; a text kept from the record (an emptied host or
  // directory) may still not fit once it is written in UTF-8.
  ShareRecord trial = loaded_;
  QString refusal;
  const bool fits = StoreRecord(trial, List().Actions(), &refusal);
  explicit_bzero(&trial, sizeof trial);
  if (!fits) {
    uikit::Ask(this, refusal, strings::Get(strings::kAppTitle), uikit::Buttons::kOk,
               uikit::Icon::kExclamation);
    return;
  }
  QDialog::accept();
}

bool CShare::TargetChanged(const ShareRecord& before, const ShareRecord& after) {
  if (!SameText(before.primary.host, after.primary.host)) return true;
  if (!SameText(before.primary.directory, after.primary.directory)) return true;
  if (before.failoverEnabled != after.failoverEnabled) return true;
  if (after.failoverEnabled == 0) return false;
  return !SameText(before.failover.host, after.failover.host) ||
         !SameText(before.failover.directory, after.failover.directory);
}
