// What the Share and the Failover page of the share sheet have alike: the host, directory, user
// name and password fields at the same template positions with the test button beside them, and
// the run of a target test.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "ui/UiKit.h"

struct TargetControls {
  QLineEdit* host = nullptr;
  QLineEdit* directory = nullptr;
  QLineEdit* userName = nullptr;
  QLineEdit* password = nullptr;
  QPushButton* test = nullptr;
};

struct TargetControlIds {
  int host, directory, userName, password, test;
};

// Creates the five controls on page in this order, which is their place in the tab order: a page
// creates its own leading controls first.
TargetControls MakeTargetControls(QWidget* page, const uikit::BaseUnits& units,
                                  const TargetControlIds& ids);

// The one rule of both pages' test buttons: a test can run while the target is in use (the Share
// page's always is; the Failover page's while its Activate box is ticked), its directory (or
// folder) is filled and, for a share, its host too.
bool TargetTestAllowed(bool inUse, bool share, const std::string& host,
                       const std::string& directory);

// Runs a target test off the user-interface thread under the wait cursor, beeps when it fails,
// and gives the icon for its result (success or failure).
int RunTargetTest(const std::function<int()>& test);
