// The Share page of the share sheet (template 139): the drive letter and the primary target
// (host, directory, user name, password) with a test button that tries the target on the spot.
//
// Thread contract: the user-interface thread only; the target test runs on a worker of the share
// list while the page stays usable, and its result comes back as a queued call.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "ui/PropertyPage.h"

class IShareSheetHost;
class TargetControls;

class CShareA : public CPropertyPage {
  Q_OBJECT

 public:
  enum ControlId {
    kIdHost = 1008,
    kIdDirectory = 1009,
    kIdUserName = 1010,
    kIdDrive = 1011,
    kIdPassword = 1012,
    kIdTest = 1056,
    kIdTestReason = 1057,
  };
  static constexpr int kDirectoryLimit = 128;
  static constexpr int kHostLimit = 32;
  static constexpr int kPasswordLimit = 20;
  static constexpr int kUserNameLimit = 40;

  CShareA();

  // The icon the test button shows now: 161, 163 or 164.
  int TestIcon() const;
  // Whether a target test runs now.
  bool TestRunning() const;
  // Whether the drive combo has a selected letter.
  bool HasDriveSelection() const { return drive_->currentIndex() >= 0; }

  std::string directory;
  int driveLetter = 'C';
  std::string host;
  std::string password;
  std::string userName;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnShowWindow(bool show) override;

 private:
  IShareSheetHost* ShareSheet() const;
  void ApplyTestRule();
  void OnTest();

  int initialised_ = 0;
  QPushButton* test_ = nullptr;
  QLineEdit* userNameEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* hostEdit_ = nullptr;
  QComboBox* drive_ = nullptr;
  QLineEdit* directoryEdit_ = nullptr;
  TargetControls* target_ = nullptr;
};
