// The about box: the picture, the product name, the version, a short rights notice and the
// maker's web address as a link that opens through the desktop.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QDialog>

class CLinkLabel;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  enum ControlId { kIdExit = 1, kIdPanel = 1008, kIdTitle = 1005, kIdLink = 1010 };

  explicit CAboutDlg(QWidget* parent = nullptr);

  // The maker's web address the link shows and opens (a build setting).
  static QString MakerUrl();
  static QString VersionText();

 private:
  CLinkLabel* title_ = nullptr;
  CLinkLabel* link_ = nullptr;
};
