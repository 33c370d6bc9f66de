/*
 * Runs the sheet on a copy of the settings and, once accepted, saves them and hands them on.
 */
#include "ui/preferences/EditPreferences.h"

#include "core/ShareList.h"
#include "shell/Settings.h"
#include "ui/Strings.h"
#include "ui/preferences/PreferencesSheet.h"

bool EditPreferences(QWidget* parent, CSettings& settings, CShareList& list) {
  CSetup sheet(strings::Get(strings::kPreferencesCaption), parent, list.Actions());
  sheet.LoadSettings(settings);
  if (uikit::RunModal(sheet) != QDialog::Accepted) return false;
  // This comes first because the save, the event log and the monitors all take their values from
  // the settings object.
  sheet.StoreSettings(settings);
  settings.Save();
  list.EventLog().Open(settings.LogType, settings.Log, settings.LogFile);
  list.ApplySettings(settings.Interval, settings.Sound, settings.Error, settings.Failover,
                     settings.Connect);
  return true;
}
