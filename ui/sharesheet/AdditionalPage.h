// The Additional page of the share sheet (template 165): autostart, messages, reconnect, and the
// free-space check with its threshold (14 percentages; index 5 is "10%").
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>

#include "ui/PropertyPage.h"

class IShareSheetHost;

class CShareD : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId {
    kIdAutostart = 1016,
    kIdMessages = 1017,
    kIdReconnect = 1018,
    kIdCheckSpace = 1021,
    kIdThreshold = 1026,
  };
  static constexpr int kDefaultThreshold = 5;

  CShareD();

  int autostart = 0;
  int checkSpace = 0;
  int threshold = kDefaultThreshold;
  int messages = 0;
  int reconnect = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnShowWindow(bool show) override;

 private:
  IShareSheetHost* ShareSheet() const;
  void ApplyThresholdRule();

  int initialised_ = 0;
  QCheckBox* reconnect_ = nullptr;
  QCheckBox* messages_ = nullptr;
  QComboBox* threshold_ = nullptr;
  QCheckBox* checkSpace_ = nullptr;
  QCheckBox* autostart_ = nullptr;
};
