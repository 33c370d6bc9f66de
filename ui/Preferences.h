// The tray's Preferences command: the preferences sheet over the current settings; on OK the
// settings are saved, the event log reopened with them and the interval and sounds handed to
// every running monitor. Cancel leaves settings, file, log and monitors untouched (actions added
// or removed on the Actions page stay as they are).
//
// Thread contract: the user-interface thread only.
#pragma once

class QWidget;
class CSettings;
class CShareList;

// True when the sheet was accepted.
bool EditPreferences(QWidget* owner, CSettings& settings, CShareList& list);
