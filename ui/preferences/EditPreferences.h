// The preferences procedure that the tray's Preferences command runs: the preferences sheet,
// and on acceptance the settings saved and applied to the event log and every running monitor.
//
// Thread contract: the user-interface thread only.
#pragma once

class QWidget;
class CSettings;
class CShareList;

// True when the sheet was accepted (and the new settings saved and applied).
bool EditPreferences(QWidget* parent, CSettings& settings, CShareList& list);
