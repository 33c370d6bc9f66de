// The Actions page of the preferences sheet (template 146): the list of user-defined actions,
// with Add (through the action wizard, written to the action file at once) and Remove (after a
// question). It works on the live action list: what it does stays done even when the sheet is
// cancelled. The row it regards as selected (the tracked row) is its own, apart from the list's
// highlight.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>

#include "ui/PropertyPage.h"

class CActionList;

class CSetupB : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId { kIdAdd = 1005, kIdRemove = 1006, kIdList = 1039 };

  explicit CSetupB(CActionList& actions);

  int TrackedRow() const { return trackedRow_; }

 protected:
  bool OnInitDialog() override;
  void OnShowWindow(bool show) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh(bool refill);
  void OnAdd();
  void OnRemove();

  CActionList& actions_;
  int initialised_ = 0;
  int16_t trackedRow_ = -1;
  QTreeWidget* list_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
};
