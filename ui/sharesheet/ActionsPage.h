// The Actions page of the share sheet (template 142): the user-defined action started when the
// drive is connected, fails over, or fails. Until the page is initialised its values are action
// identifiers; from then on they are entries of the combos ("- none -" is entry 0).
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QComboBox>

#include "ui/PropertyPage.h"

class IShareSheetHost;

class CShareC : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId { kIdConnect = 1032, kIdFailover = 1033, kIdError = 1034 };

  CShareC();

  int errorAction = 0;
  int connectAction = 0;
  int failoverAction = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnShowWindow(bool show) override;

 private:
  IShareSheetHost* ShareSheet() const;

  int initialised_ = 0;
  QComboBox* failover_ = nullptr;
  QComboBox* connect_ = nullptr;
  QComboBox* error_ = nullptr;
};
