// The Messages page of the preferences sheet (template 145): the sound switch and the three
// wave files, the protocol switch, the log type (file or system log) and the log file. Its
// values decide whether the sheet's OK button is enabled, whichever page changed.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "ui/PropertyPage.h"

class CSetupA : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId {
    kIdConnectSound = 1011,
    kIdFailoverSound = 1012,
    kIdErrorSound = 1013,
    kIdSound = 1033,
    kIdBrowseConnect = 1034,
    kIdBrowseFailover = 1035,
    kIdProtocol = 1036,
    kIdBrowseLog = 1037,
    kIdBrowseError = 1038,
    kIdLogFile = 1044,
    kIdLogType = 1063,
  };
  static constexpr int kPathLimit = 255;

  CSetupA();

  std::string errorSound;
  std::string failoverSound;
  int protocol = 0;
  std::string logFile;
  int sound = 0;
  std::string connectSound;
  int logType = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnShowWindow(bool show) override;

 private:
  void ApplyEnablingRules();
  void Browse(QLineEdit* edit, std::string* field, bool mustExist);
  QLineEdit* PathEdit(int id, std::string* field);

  int initialised_ = 0;
  bool systemLog_ = false;
  QCheckBox* sound_ = nullptr;
  QCheckBox* protocol_ = nullptr;
  QLineEdit* connectEdit_ = nullptr;
  QPushButton* connectBrowse_ = nullptr;
  QLineEdit* failoverEdit_ = nullptr;
  QPushButton* failoverBrowse_ = nullptr;
  QLineEdit* errorEdit_ = nullptr;
  QPushButton* errorBrowse_ = nullptr;
  QComboBox* logType_ = nullptr;
  QLineEdit* logFileEdit_ = nullptr;
  QPushButton* logBrowse_ = nullptr;
};
