#include "ui/sharesheet/ShareSheet.h"

#include <QString>
#include <cstring>

#include "core/ShareList.h"
#include "platform/FixedText.h"
#include "platform/NoCase.h"
#include "ui/Strings.h"

namespace {

// Host and directory names compare as the monitor compares a drive's binding.
template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
  return nocase::Equal(fixedtext::Get(a), fixedtext::Get(b));
}

// Only a non-empty text replaces the record's: an emptied host or directory keeps the old one.
template <size_t N>
void SetUnlessEmpty(char (&field)[N], const std::string& text) {
  if (!text.empty()) fixedtext::Set(field, text);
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

void CShare::StoreRecord(ShareRecord& rec, CActionList& actionList) const {
  rec.driveLetter = share.driveLetter;
  SetUnlessEmpty(rec.primary.host, share.host);
  SetUnlessEmpty(rec.primary.directory, share.directory);
  fixedtext::Set(rec.primary.userName, share.userName);
  fixedtext::Set(rec.primary.password, share.password);
  rec.failoverEnabled = failover.activated;
  rec.failover.targetType = failover.type > 0 ? 1 : 0;
  SetUnlessEmpty(rec.failover.host, failover.host);
  SetUnlessEmpty(rec.failover.directory, failover.directory);
  fixedtext::Set(rec.failover.userName, failover.userName);
  fixedtext::Set(rec.failover.password, failover.password);
  rec.connectAction = actionList.IdOfEntry(actions.connectAction);
  rec.failoverAction = actionList.IdOfEntry(actions.failoverAction);
  rec.errorAction = actionList.IdOfEntry(actions.errorAction);
  rec.autostart = additional.autostart;
  rec.messages = additional.messages;
  rec.reconnect = additional.reconnect;
  rec.checkSpace = additional.checkSpace;
  rec.spaceThreshold = additional.threshold;
}

bool CShare::TargetChanged(const ShareRecord& before, const ShareRecord& after) {
  if (!SameText(before.primary.host, after.primary.host)) return true;
  if (!SameText(before.primary.directory, after.primary.directory)) return true;
  if (before.failoverEnabled != after.failoverEnabled) return true;
  if (after.failoverEnabled == 0) return false;
  return !SameText(before.failover.host, after.failover.host) ||
         !SameText(before.failover.directory, after.failover.directory);
}
