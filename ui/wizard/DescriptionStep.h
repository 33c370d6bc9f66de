// Step 1 of the action wizard: the action's short description (at most 32 characters). Next is
// enabled while the field holds text; Back is always disabled.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <QLineEdit>
#include <string>

#include "ui/wizard/WizardStep.h"

class CActionWizardA : public CWizardStep {
  Q_OBJECT

 public:
  enum ControlId { kIdDescription = 1048 };
  static constexpr int kDescriptionLimit = 32;

  explicit CActionWizardA(QWidget* parent = nullptr);

  std::string description;

 protected:
  void OnInitDialog() override;
  void OnShowWindow(bool show) override;

 private:
  void OnDescriptionChanged();
  void ApplyNextRule();

  bool initialised_ = false;
  QLineEdit* edit_ = nullptr;
};
