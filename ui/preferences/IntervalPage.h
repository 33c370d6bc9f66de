// The Interval page of the preferences sheet (template 147): the check interval, entries "2" to
// "10" seconds (entry i stands for i + 2 seconds).
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QComboBox>

#include "ui/PropertyPage.h"

class CSetup;

class CSetupC : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId { kIdInterval = 1043 };
  static constexpr int kFirstSeconds = 2;
  static constexpr int kLastSeconds = 10;

  CSetupC();

  int intervalIndex = 2;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

 private:
  int initialised_ = 0;
  QComboBox* interval_ = nullptr;
};
