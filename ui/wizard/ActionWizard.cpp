/*
 * Alternates between two step dialogs that live for the whole call, so each keeps its values while
 * the other is shown.
 */
#include "ui/wizard/ActionWizard.h"

#include "ui/wizard/DescriptionStep.h"
#include "ui/wizard/ProgramStep.h"

bool RunActionWizard(QWidget* owner, ActionWizardResult* result) {
  CActionWizardA first(owner);
  CActionWizardB second(owner);
  int step = 1;
  for (;;) {
    const int answer = step == 1 ? first.Visit() : second.Visit();
    if (answer == CWizardStep::kResultNext) {
      if (step == 1) {
        step = 2;
        continue;
      }
      // Only the default button of step 2 gets here, so a cancelled run never touches *result.
      result->description = first.description;
      result->program = second.program;
      result->parameters = second.parameters;
      result->minimize = second.minimize;
      return true;
    }
    if (answer == CWizardStep::kResultBack && step == 2) {
      step = 1;
      continue;
    }
    // Cancel, Escape, or a step that could not be shown at all.
    return false;
  }
}
