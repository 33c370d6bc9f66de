// The Failover page of the share sheet (template 140): whether a failover target is used, its
// type ("Remote" share or "Lokal" folder), host, directory or folder path, user name and
// password, with a test button. A local target leaves only the type and the folder editable.
//
// Thread contract: the user-interface thread only; the target test runs on a worker of the share
// list while the page stays usable, and its result comes back as a queued call.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "ui/PropertyPage.h"

class IShareSheetHost;
class TargetControls;

class CShareB : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId {
    kIdActivate = 1013,
    kIdType = 1015,
    kIdHost = 1028,
    kIdDirectory = 1029,
    kIdUserName = 1030,
    kIdPassword = 1031,
    kIdTest = 1056,
    kIdTestReason = 1057,
    kIdBrowseFolder = 1058,
  };
  enum Type { kRemote = 0, kLocal = 1 };
  static constexpr int kDirectoryLimit = 128;
  static constexpr int kHostLimit = 32;
  static constexpr int kPasswordLimit = 20;
  static constexpr int kUserNameLimit = 20;

  CShareB();

  int TestIcon() const;
  // Whether a target test runs now.
  bool TestRunning() const;

  std::string directory;
  int activated = 0;
  std::string host;
  std::string password;
  int type = kRemote;
  std::string userName;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnShowWindow(bool show) override;

 private:
  IShareSheetHost* ShareSheet() const;
  void ApplyControlRule();
  void ApplyTestRule();
  void OnTest();
  void OnBrowse();

  int initialised_ = 0;
  QPushButton* test_ = nullptr;
  QPushButton* browse_ = nullptr;
  QLineEdit* userNameEdit_ = nullptr;
  QComboBox* type_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* hostEdit_ = nullptr;
  QLineEdit* directoryEdit_ = nullptr;
  QCheckBox* activate_ = nullptr;
  TargetControls* target_ = nullptr;
};
