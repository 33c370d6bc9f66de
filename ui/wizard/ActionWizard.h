// The action wizard: step 1 (the description) and step 2 (program, parameters, minimize), shown
// one after the other as modal dialogs, back and forth, until Finish or Cancel. It stores
// nothing itself.
//
// Thread contract: the user-interface thread only.
#pragma once

#include <string>

class QWidget;

struct ActionWizardResult {
  std::string description;
  std::string program;
  std::string parameters;
  int minimize = 0;
};

// True when the user finished the wizard; *result then holds the four values. False when it was
// cancelled (or a step could not be shown); *result is left alone.
bool RunActionWizard(QWidget* owner, ActionWizardResult* result);
