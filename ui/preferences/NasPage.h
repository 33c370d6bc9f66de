// The NAS page of the preferences sheet (template 167): the command line that the tray's NAS
// shutdown command starts, and whether it starts minimized.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <string>

#include "ui/PropertyPage.h"

class CSetupD : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId { kIdCommand = 1060, kIdMinimize = 1061 };
  static constexpr int kCommandLimit = 255;

  CSetupD();

  std::string command;
  int minimize = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;

 private:
  int initialised_ = 0;
  QLineEdit* command_ = nullptr;
  QCheckBox* minimize_ = nullptr;
};
