// What the Share and the Failover page of the share sheet have alike: the host, directory, user
// name and password fields at the same template positions with the test button beside them, the
// fields copied into the page's texts as they change, and the target test with its icon (161
// until a test, then 163 or 164; a timer that keeps running shows 161 again every two seconds)
// and the line that says what the last test found, from the drive layer's own error.
//
// Thread contract: the user-interface thread only. The test itself runs on a worker of the share
// list while the page stays usable; its result comes back as a queued call, which a page that has
// gone by then (its sheet closed) never gets.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "core/ShareList.h"
#include "ui/UiKit.h"

struct TargetControlIds {
  int host, directory, userName, password, test, reason;
};

// The page's members that mirror the four fields.
struct TargetTexts {
  std::string* host;
  std::string* directory;
  std::string* userName;
  std::string* password;
};

// The one rule of both pages' test buttons: a test can run while the target is in use (the Share
// page's always is; the Failover page's while its Activate box is ticked), its directory (or
// folder) is filled and, for a share, its host too.
bool TargetTestAllowed(bool inUse, bool share, const std::string& host,
                       const std::string& directory);

class TargetControls : public QObject {
 public:
  static constexpr int kTestIconMs = 2000;

  // Creates the five controls on page in this order, which is their place in the tab order, and
  // the line under them that tells the last test's result: a page creates its own leading
  // controls first. Once `initialised` says so, each field's change goes into its text, clears
  // the last test's line, then `changed` runs (with true for the host or the directory).
  TargetControls(QWidget* page, const uikit::BaseUnits& units, const TargetControlIds& ids,
                 TargetTexts texts, std::function<bool()> initialised,
                 std::function<void(bool hostOrDirectory)> changed);

  QLineEdit* host = nullptr;
  QLineEdit* directory = nullptr;
  QLineEdit* userName = nullptr;
  QLineEdit* password = nullptr;
  QPushButton* test = nullptr;
  QLabel* reason = nullptr;

  // The icon the test button shows now: 161, 163 or 164.
  int TestIcon() const { return testIcon_; }
  void ShowTestIcon(int id);
  // Starts a test by calling `start` with the callback for its result.
  using Starter = std::function<void(CShareList::CheckDone done)>;
  // Starts the test and returns at once; nothing while one runs. Until its result is back the
  // test button is disabled under the busy cursor. Then a failure beeps, the result shows (the
  // icon for two seconds, the line with its reason until a field of the target changes) and
  // `ended` runs (the page gives the button its rule back).
  void RunTest(const Starter& start, std::function<void()> ended);
  // Whether a test runs now.
  bool TestRunning() const { return running_; }
  // A field of the target that is not one of the four changed (the failover's type or switch).
  void ClearReason();
  // The line for a test's result.
  static QString ReasonText(const TargetCheck& check);

 private:
  void ShowResult(const TargetCheck& check);

  QTimer* timer_ = nullptr;
  int testIcon_ = 0;
  bool running_ = false;
  std::function<void()> ended_;
};
