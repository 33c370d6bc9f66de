// Step 2 of the action wizard: the program (typed or chosen with the browse button), its
// parameters and whether it starts minimized. Finish is enabled while both the program and the
// parameters hold text; Back returns to step 1.
//
// A chosen program path longer than the action record's 255 characters is refused with a
// message and leaves the program as it was.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <string>

#include "ui/wizard/WizardStep.h"

class CActionWizardB : public CWizardStep {
  Q_OBJECT

 public:
  enum ControlId {
    kIdParameters = 1049,
    kIdBrowse = 1050,
    kIdProgram = 1051,
    kIdMinimize = 1064,
  };
  static constexpr int kTextLimit = 255;

  explicit CActionWizardB(QWidget* parent = nullptr);

  std::string parameters;
  std::string program;
  int minimize = 0;

  // The refusal shown for a chosen program path that is too long.
  static QString PathTooLongMessage();

 protected:
  void OnInitDialog() override;
  void OnShowWindow(bool show) override;
  void OnBack() override;

 private:
  void OnBrowse();
  void ApplyFinishRule();

  bool initialised_ = false;
  QLineEdit* program_ = nullptr;
  QLineEdit* parameters_ = nullptr;
  QCheckBox* minimize_ = nullptr;
};
