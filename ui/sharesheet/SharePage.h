// The Share page of the share sheet (template 139): the drive letter and the primary target
// (host, directory, user name, password) with a test button that tries the target on the spot.
//
// Thread contract: the user-interface thread only; the target test runs on a thread of its own
// while the page waits for it.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "ui/PropertyPage.h"

class IShareSheetHost;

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
  };
  static constexpr int kDirectoryLimit = 128;
  static constexpr int kHostLimit = 32;
  static constexpr int kPasswordLimit = 20;
  static constexpr int kUserNameLimit = 40;
  static constexpr int kTestIconMs = 2000;

  CShareA();

  // The icon the test button shows now: 161, 163 or 164.
  int TestIcon() const { return testIcon_; }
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
  void ShowTestIcon(int id);

  int initialised_ = 0;
  QPushButton* test_ = nullptr;
  QLineEdit* userNameEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* hostEdit_ = nullptr;
  QComboBox* drive_ = nullptr;
  QLineEdit* directoryEdit_ = nullptr;
  QTimer* timer_ = nullptr;
  int testIcon_ = 0;
};
