/*
 * Ties the four pages together: LoadSettings fills their fields before the sheet runs, and
 * StoreSettings copies them back after it is accepted. In between, a change reported by a page
 * re-evaluates OK against the Messages page's values. The pages are members, so they live as long
 * as the sheet does.
 */
#include "ui/preferences/PreferencesSheet.h"

#include "shell/Settings.h"
#include "ui/Strings.h"

CSetup::CSetup(const QString& caption, QWidget* parent, CActionList& actions)
    : CPropertySheet(caption, parent), actionsPage(actions) {
  AddPage(&messages);
  AddPage(&actionsPage);
  AddPage(&interval);
  AddPage(&nas);
}

CSetup::~CSetup() {
  // Hidden before the pages go: a visible stack would show the next page while one is destroyed.
  hide();
}

void CSetup::OnShowWindow(bool show) {
  if (!show || shownOnce_) return;
  OkButton()->setText(strings::Get(strings::kActivate));
  // Counting down visits each page and ends on page 0, so the sheet opens on Messages.
  for (int page = PageCount() - 1; page >= 0; --page) SetActivePage(page);
  OkButton()->setEnabled(false);
  shownOnce_ = true;
}

// A file protocol needs a file name, and sound needs at least one of the three files: an error
// sound alone is enough.
bool CSetup::ValuesAllowOk() const {
  if (messages.protocol != 0 && messages.logType == 0 && messages.logFile.empty()) return false;
  if (messages.sound != 0 && messages.connectSound.empty() && messages.failoverSound.empty() &&
      messages.errorSound.empty()) {
    return false;
  }
  return true;
}

void CSetup::PageChanged() {
  OkButton()->setEnabled(ValuesAllowOk());
}

void CSetup::LoadSettings(const CSettings& settings) {
  messages.errorSound = settings.Error;
  messages.failoverSound = settings.Failover;
  messages.protocol = settings.Log;
  messages.logFile = settings.LogFile;
  messages.sound = settings.Sound;
  messages.connectSound = settings.Connect;
  messages.logType = settings.LogType;
  interval.intervalIndex = settings.Interval - CSetupC::kFirstSeconds;
  nas.command = settings.NASShutdown;
  nas.minimize = settings.NASWinMin;
}

void CSetup::StoreSettings(CSettings& settings) const {
  settings.Error = messages.errorSound;
  settings.Failover = messages.failoverSound;
  settings.Log = messages.protocol;
  settings.LogFile = messages.logFile;
  settings.Sound = messages.sound;
  settings.Connect = messages.connectSound;
  settings.LogType = messages.logType;
  // lastIndex is 10 - 2 = 8: entry 3 stores 5 seconds, while index 13 from a stored 15 leaves
  // Interval at 15.
  const int lastIndex = CSetupC::kLastSeconds - CSetupC::kFirstSeconds;
  if (interval.intervalIndex >= 0 && interval.intervalIndex <= lastIndex) {
    settings.Interval = interval.intervalIndex + CSetupC::kFirstSeconds;
  }
  settings.NASShutdown = nas.command;
  settings.NASWinMin = nas.minimize;
}
