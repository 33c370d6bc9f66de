// The preferences sheet: Messages, Actions, Interval and NAS pages. The values of pages 1, 3 and
// 4 are working copies that reach the settings only when the sheet is accepted; page 2 works on
// the live action list. OK, relabelled "Activate" at the first show, is disabled until the first
// change and then follows the Messages page's values, whichever page changed.
//
// Thread contract: the user-interface thread only.
#pragma once

#include "ui/PropertySheet.h"
#include "ui/preferences/ActionsPage.h"
#include "ui/preferences/IntervalPage.h"
#include "ui/preferences/MessagesPage.h"
#include "ui/preferences/NasPage.h"

class CActionList;
class CSettings;

class CSetup : public CPropertySheet {
  Q_OBJECT

 public:
  CSetup(const QString& caption, QWidget* parent, CActionList& actions);
  ~CSetup() override;

  // A page of tabs 1, 3 or 4 stored a user change: re-evaluates OK.
  void PageChanged() override;
  // Whether the Messages page's values allow OK.
  bool ValuesAllowOk() const;

  // Settings to pages (the interval as its entry), and back. StoreSettings keeps a stored
  // interval that no entry shows when the list has no selection.
  void LoadSettings(const CSettings& settings);
  void StoreSettings(CSettings& settings) const;

  CSetupA messages;
  CSetupB actionsPage;
  CSetupC interval;
  CSetupD nas;

 protected:
  void OnShowWindow(bool show) override;

 private:
  bool shownOnce_ = false;
};
