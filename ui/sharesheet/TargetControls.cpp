#include "ui/sharesheet/TargetControls.h"

#include "ui/BackgroundCall.h"

namespace {

QLineEdit* Field(QWidget* page, const uikit::BaseUnits& units, int id, int y) {
  auto* edit = new QLineEdit(page);
  uikit::SetControlId(edit, id);
  uikit::Place(edit, units, 74, y, 88, 12);
  return edit;
}

}  // namespace

TargetControls MakeTargetControls(QWidget* page, const uikit::BaseUnits& units,
                                  const TargetControlIds& ids) {
  TargetControls c;
  c.host = Field(page, units, ids.host, 35);
  c.directory = Field(page, units, ids.directory, 48);
  c.userName = Field(page, units, ids.userName, 68);
  c.password = Field(page, units, ids.password, 81);
  c.password->setEchoMode(QLineEdit::Password);
  c.test = new QPushButton(page);
  uikit::SetControlId(c.test, ids.test);
  c.test->setIconSize(QSize(32, 32));
  uikit::Place(c.test, units, 169, 35, 26, 25);
  return c;
}

bool TargetTestAllowed(bool inUse, bool share, const std::string& host,
                       const std::string& directory) {
  return inUse && !directory.empty() && (!share || !host.empty());
}

int RunTargetTest(const std::function<int()>& test) {
  uikit::WaitCursor wait;
  const int ok = RunInBackground(test);
  if (!ok) uikit::Beep();
  return ok ? uikit::kIconSuccess : uikit::kIconFailure;
}
